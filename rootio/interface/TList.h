#pragma once
// TList: an ordered list of objects, each with an option string (written to
// files after each element).

#include "ClassVersions.h"
#include "TCollection.h"

class TList : public TCollection {
public:
  TList() = default;

  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTList; }
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;

  void AddLast(TObject* obj) override { AddLast(obj, ""); }
  void AddLast(TObject* obj, const char* option);
  virtual void AddFirst(TObject* obj);
  TObject* Remove(TObject* obj) override;
  void Clear(Option_t* option = "") override;
  void Delete(Option_t* option = "") override;
  const std::string& GetOption(Int_t index) const;

private:
  std::vector<std::string> fOptions;  // parallel to fObjects
};
