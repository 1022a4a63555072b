/*
 * Wraps one std::string and returns it through the virtual GetName, so code that looks at objects
 * by name can handle plain strings; GetTitle stays TObject's empty string.
 */
#pragma once
// TObjString: a string as a TObject (its name is the string).

#include "ClassVersions.h"
#include "TObject.h"

#include <string>

class TObjString : public TObject {
public:
  TObjString() = default;
  explicit TObjString(std::string s) : fString(std::move(s)) {}

  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTObjString; }
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
  void Copy(TObject& object) const override;

  // The pointer is into fString, so SetString or destruction invalidates it.
  const char* GetName() const override { return fString.c_str(); }
  const std::string& GetString() const { return fString; }
  void SetString(std::string s) { fString = std::move(s); }
  ULong_t Hash() const override;
  Bool_t IsEqual(const TObject* obj) const override;

private:
  std::string fString;
};
