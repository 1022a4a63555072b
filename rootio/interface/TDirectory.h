#pragma once
// TDirectory: a directory of a ROOT file: its keys (objects on disk), the
// objects attached to it in memory (trees, histograms), sub-directories.
// The current directory (gDirectory, per thread) is where new trees and
// histograms attach themselves and where TObject::Write writes.

#include "rootio/interface/TKey.h"
#include "rootio/interface/TList.h"
#include "rootio/interface/TNamed.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class TFile;

class TDirectory : public TNamed {
public:
  ~TDirectory() override;

  static TClass* Class();
  TClass* IsA() const override;

  // The current directory of this thread (null when none).
  static TDirectory*& CurrentDirectory();
  // Makes this directory the current one.
  virtual Bool_t cd();

  TFile* GetFile() const { return fFile; }
  TDirectory* GetMotherDir() const { return fMother; }
  Bool_t IsWritable() const;

  // Keys of this directory (TKey objects, owned by the directory), in the
  // order they were read or written.
  TList* GetListOfKeys() const { return fKeys.get(); }
  // Objects attached in memory.
  TList* GetList() const { return fList.get(); }
  // Attaches an object in memory (it is written by Write and deleted, when
  // made with new, by Close). replace: detach an object of the same name first.
  virtual void Append(TObject* obj, Bool_t replace = kFALSE);
  void Add(TObject* obj, Bool_t replace = kFALSE) { Append(obj, replace); }
  virtual TObject* Remove(TObject* obj);

  // The key of that name and cycle (highest cycle when cycle is 9999), or null.
  TKey* GetKey(char const* name, Short_t cycle = 9999) const;
  // "name", "name;cycle", or a path "dir/sub/name;cycle".
  TKey* FindKey(char const* namecycle) const;
  // The object named namecycle: an attached object of that name, or the
  // object read from its key (caller owns it, unless its class attaches it
  // to this directory). Null when there is no such key; throws
  // rootio::RootIOError when the key cannot be read.
  TObject* Get(char const* namecycle);
  template <class T>
  T* Get(char const* namecycle) {
    return dynamic_cast<T*>(Get(namecycle));
  }
  // A sub-directory by path ("a/b"), or null.
  TDirectory* GetDirectory(char const* path);
  // Creates a sub-directory (writable files only).
  TDirectory* mkdir(char const* name, char const* title = "");

  // Writes obj as a key named `name` (default: its name). option "overwrite"
  // (or kOverwrite) replaces the highest cycle instead of adding one.
  // Returns the bytes written. Throws rootio::RootIOError on a read-only file.
  virtual Int_t WriteTObject(TObject const* obj, char const* name = nullptr, Option_t* option = "", Int_t bufsize = 0);
  // Writes an object of any registered class.
  Int_t WriteObjectAny(void const* obj, TClass const* cl, char const* name, Option_t* option = "", Int_t bufsize = 0);
  template <class T>
  Int_t WriteObject(const T* obj, char const* name, Option_t* option = "", Int_t bufsize = 0) {
    return WriteObjectAny(obj, rootio::classForType(typeid(T)), name, option, bufsize);
  }
  // Writes every attached object and every sub-directory's.
  Int_t Write(char const* name = nullptr, Int_t option = 0, Int_t bufsize = 0) const override;
  // Writes the key lists and detaches/deletes the attached objects.
  virtual void Close(Option_t* option = "");

  Long64_t GetSeekDir() const { return fSeekDir; }
  Long64_t GetSeekKeys() const { return fSeekKeys; }

protected:
  friend class TFile;
  friend class TKey;
  TDirectory(char const* name, char const* title, TFile* file, TDirectory* mother);

  // Adds a key, giving it the next cycle of its name; `overwrite` drops the
  // current highest cycle first.
  TKey* addKey(rootio::KeyHeader header, bool overwrite);
  Short_t nextCycle(std::string const& name) const;
  void readKeys();
  void writeKeysList();
  void writeDirectoryHeader();
  void fillDirectoryBlock(TBuffer& b) const;
  void readDirectoryBlock(TBuffer& b);
  void closeChildren();

  TFile* fFile = nullptr;
  TDirectory* fMother = nullptr;
  std::unique_ptr<TList> fKeys;
  std::unique_ptr<TList> fList;
  std::vector<std::unique_ptr<TDirectory>> fSubdirs;
  UInt_t fDatimeC = 0;
  UInt_t fDatimeM = 0;
  Int_t fNbytesKeys = 0;
  Int_t fNbytesName = 0;
  Long64_t fSeekDir = 0;
  Long64_t fSeekParent = 0;
  Long64_t fSeekKeys = 0;
  std::array<unsigned char, 16> fUUID{};
  bool fClosed = false;
};

#define gDirectory (TDirectory::CurrentDirectory())
