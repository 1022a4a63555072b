/*
 * Gives objects a stored name and title by overriding TObject's virtual GetName and GetTitle, so
 * code holding a plain TObject pointer sees them.
 */
#pragma once
// TNamed: a TObject with a name and a title.

#include "ClassVersions.h"
#include "TObject.h"

#include <string>

class TNamed : public TObject {
public:
  TNamed() = default;
  TNamed(std::string name, std::string title) : fName(std::move(name)), fTitle(std::move(title)) {}

  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTNamed; }
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
  void Copy(TObject& object) const override;

  const char* GetName() const override { return fName.c_str(); }
  const char* GetTitle() const override { return fTitle.c_str(); }
  // A null pointer becomes an empty string, since assigning null to a std::string is undefined.
  virtual void SetName(const char* name) { fName = name ? name : ""; }
  virtual void SetTitle(const char* title = "") { fTitle = title ? title : ""; }
  // Goes through the virtual setters, so a subclass overriding either one also takes effect here.
  virtual void SetNameTitle(const char* name, const char* title) {
    SetName(name);
    SetTitle(title);
  }
  ULong_t Hash() const override;

protected:
  std::string fName;
  std::string fTitle;
};
