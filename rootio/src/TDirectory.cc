/*
 * Keeps a tree of directories inside a ROOT file: each holds objects attached in memory (fList),
 * keys of records in the file (fKeys) and the subdirectories loaded so far (fSubdirs). Lookups
 * walk a path directory by directory, and GetDirectory reads a subdirectory from the file when it
 * is first asked for. Writing goes through WriteObjectAny, which has the TFile append a record and
 * then lists its key here. Key lists are stored by writeKeysList, which then rewrites the
 * directory block in place to point at the new list.
 */
#include "rootio/interface/TDirectory.h"

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TFile.h"

#include <cstring>

namespace {

// Static initialisation runs the lambda, so the class is registered before Class() looks it up by
// typeid; the bool exists only to trigger it.
bool const registered = [] {
  rootio::ClassRegistrar<TDirectory> reg("TDirectory", "Describe directory structure in memory",
                                         rootio::versions::kTDirectory);
  // TFile::writeStreamerInfo skips classes without this flag, so directories never get a
  // StreamerInfo entry.
  reg.get()->SetHasStreamerInfo(kFALSE);
  return true;
}();

// "name;cycle" split; cycle 9999 when absent.
std::pair<std::string, Short_t> splitCycle(std::string const& namecycle) {
  // The last semicolon counts: "a;b;2" gives name "a;b" and cycle 2. In "hist;*" the cycle is no
  // number, so stoi throws and the result is "hist" with 9999, the newest cycle.
  auto semi = namecycle.rfind(';');
  if (semi == std::string::npos) return {namecycle, 9999};
  std::string cycle = namecycle.substr(semi + 1);
  Short_t c = 9999;
  try {
    c = static_cast<Short_t>(std::stoi(cycle));
  } catch (std::exception const&) {
    c = 9999;
  }
  return {namecycle.substr(0, semi), c};
}

bool isDirectoryClass(char const* cls) {
  return std::strcmp(cls, "TDirectory") == 0 || std::strcmp(cls, "TDirectoryFile") == 0;
}

}  // namespace

TDirectory::TDirectory(char const* name, char const* title, TFile* file, TDirectory* mother)
    : TNamed(name ? name : "", title ? title : ""),
      fFile(file),
      fMother(mother),
      fKeys(std::make_unique<TList>()),
      fList(std::make_unique<TList>()) {
  // Only the key list owns its entries. Attached objects in fList are deleted, or told to let go,
  // by closeChildren.
  fKeys->SetOwner();
}

TDirectory::~TDirectory() {
  closeChildren();
  // The reference lets callers assign through it. Each thread has its own current directory, null
  // until a cd() on that thread.
  TDirectory*& current = CurrentDirectory();
  if (current == this) current = nullptr;
}

TClass* TDirectory::Class() {
  static TClass* const cl = rootio::classForType(typeid(TDirectory));
  return cl;
}
TClass* TDirectory::IsA() const { return Class(); }

TDirectory*& TDirectory::CurrentDirectory() {
  thread_local TDirectory* current = nullptr;
  return current;
}

Bool_t TDirectory::cd() {
  CurrentDirectory() = this;
  return kTRUE;
}

Bool_t TDirectory::IsWritable() const { return fFile && fFile->IsWritable(); }

// Attaching the same object twice has no effect. With replace, a different object of the same name
// is taken off the list but not deleted, so whoever holds it must still dispose of it.
void TDirectory::Append(TObject* obj, Bool_t replace) {
  if (!obj) return;
  if (replace)
    if (TObject* old = fList->FindObject(obj->GetName()); old && old != obj) fList->Remove(old);
  if (!fList->Contains(obj)) fList->Add(obj);
}

TObject* TDirectory::Remove(TObject* obj) { return fList->Remove(obj); }

TKey* TDirectory::GetKey(char const* name, Short_t cycle) const {
  TKey* best = nullptr;
  for (TObject* o : *fKeys) {
    auto* key = static_cast<TKey*>(o);
    if (std::strcmp(key->GetName(), name) != 0) continue;
    // 9999 asks for the highest cycle. With cycles 1, 2 and 3 listed, 9999 finds 3, while an
    // explicit 7 leaves best unset and returns null.
    if (cycle == 9999) {
      if (!best || key->GetCycle() > best->GetCycle()) best = key;
    } else if (key->GetCycle() == cycle) {
      return key;
    }
  }
  return best;
}

TKey* TDirectory::FindKey(char const* namecycle) const {
  std::string path = namecycle ? namecycle : "";
  auto slash = path.rfind('/');
  if (slash != std::string::npos) {
    // The const_cast is needed because GetDirectory may load the subdirectory and keep it in
    // fSubdirs. The path is cut at its last slash, so "a/b/h;2" looks for "h;2" in "a/b".
    TDirectory* dir = const_cast<TDirectory*>(this)->GetDirectory(path.substr(0, slash).c_str());
    return dir ? dir->FindKey(path.substr(slash + 1).c_str()) : nullptr;
  }
  auto [name, cycle] = splitCycle(path);
  return GetKey(name.c_str(), cycle);
}

TObject* TDirectory::Get(char const* namecycle) {
  std::string path = namecycle ? namecycle : "";
  auto slash = path.rfind('/');
  if (slash != std::string::npos) {
    TDirectory* dir = GetDirectory(path.substr(0, slash).c_str());
    return dir ? dir->Get(path.substr(slash + 1).c_str()) : nullptr;
  }
  auto [name, cycle] = splitCycle(path);
  // Without an explicit cycle the object in memory wins over any stored copy; "h;1" goes straight
  // to the file.
  if (cycle == 9999)
    if (TObject* attached = fList->FindObject(name.c_str())) return attached;
  TKey* key = GetKey(name.c_str(), cycle);
  if (!key) return nullptr;
  // A directory must be the one instance held in fSubdirs, not a fresh object from ReadObj, so
  // that repeated calls return the same pointer.
  if (isDirectoryClass(key->GetClassName())) return GetDirectory(name.c_str());
  return key->ReadObj();
}

// Resolves the first path component here and passes the rest on to the directory found. The result
// belongs to its parent directory and must not be deleted by the caller; null means a component is
// missing or is not a directory.
TDirectory* TDirectory::GetDirectory(char const* path) {
  std::string p = path ? path : "";
  if (p.empty() || p == ".") return this;
  auto slash = p.find('/');
  std::string head = p.substr(0, slash);
  std::string rest = slash == std::string::npos ? std::string() : p.substr(slash + 1);
  TDirectory* next = nullptr;
  if (head == "..") {
    // The top directory has no mother, so ".." stays there.
    next = fMother ? fMother : this;
  } else {
    for (auto& sub : fSubdirs)
      if (head == sub->GetName()) next = sub.get();
    if (!next) {
      TKey* key = GetKey(head.c_str());
      if (!key || !isDirectoryClass(key->GetClassName())) return nullptr;
      auto dir = std::unique_ptr<TDirectory>(new TDirectory(head.c_str(), key->GetTitle(), fFile, this));
      rootio::withErrorContext(fFile->Context() + ": directory '" + head + "'", [&] {
        if (!key->GetDamage().empty()) throw rootio::RootIOError("damaged key list entry: " + key->GetDamage());
        rootio::RawRecord record = fFile->ReadRecord(key->GetSeekKey(), key->GetNbytes());
        TBuffer b(TBuffer::kRead, std::move(record.bytes));
        // In a subdirectory record the block follows the key header directly; the top directory
        // also has the file's name and title in between, which TFile::readHeader skips.
        b.SetBufferOffset(record.key.keylen);
        dir->readDirectoryBlock(b);
        // Set after the block is read, because readDirectoryBlock also fills this field.
        // writeDirectoryHeader uses it to find the block again.
        dir->fNbytesName = record.key.keylen;
        dir->readKeys();
      });
      next = dir.get();
      // Kept only once block and keys were read, so a failed load leaves no half-filled directory
      // behind and the next call tries again.
      fSubdirs.push_back(std::move(dir));
    }
  }
  return rest.empty() ? next : next->GetDirectory(rest.c_str());
}

// Returns the existing directory if there is one; otherwise appends a new directory record, lists
// its key here and keeps the object in fSubdirs.
TDirectory* TDirectory::mkdir(char const* name, char const* title) {
  if (!IsWritable()) throw rootio::RootIOError(fFile->Context() + ": cannot create directory in a read-only file");
  if (TDirectory* existing = GetDirectory(name)) return existing;
  // NewKey takes the current end of the file as the record's position, so queued records have to
  // be appended before that position is fixed.
  fFile->WriteSubmittedRecords();
  auto dir = std::unique_ptr<TDirectory>(new TDirectory(name, title && *title ? title : name, fFile, this));
  TDirectory* raw = dir.get();
  raw->fDatimeC = raw->fDatimeM = fFile->Datime();
  raw->fUUID = fFile->UUID();
  raw->fSeekParent = fSeekDir;
  // The record: a key header, then the 60-byte directory block.
  rootio::RecordSpec desc;
  desc.className = "TDirectory";
  desc.name = raw->GetName();
  desc.title = raw->GetTitle();
  desc.cycle = nextCycle(desc.name);
  desc.directory = this;
  desc.bigKey = false;
  rootio::KeyHeader header = fFile->NewKey(desc, 60);
  header.datime = raw->fDatimeC;
  // Both positions must be set before fillDirectoryBlock stores them. The block has no key list
  // yet, and readKeys takes a zero fSeekKeys as an empty directory.
  raw->fSeekDir = header.seekKey;
  raw->fNbytesName = header.keylen;
  TBuffer b(TBuffer::kWrite);
  raw->fillDirectoryBlock(b);
  fFile->AppendRecord(header, {}, {b.Buffer(), static_cast<std::size_t>(b.Length())});
  // Must follow AppendRecord, which fills in the header's nbytes.
  addKey(header, false);
  fSubdirs.push_back(std::move(dir));
  return raw;
}

Short_t TDirectory::nextCycle(std::string const& name) const {
  TKey* key = GetKey(name.c_str());
  return key ? static_cast<Short_t>(key->GetCycle() + 1) : Short_t{1};
}

// Lists the key of a record already in the file and takes ownership of it. With overwrite, the
// newest key of that name is deleted and its cycle reused; its record stays in the file, since
// only the key goes. Pointers to the old TKey dangle afterwards.
TKey* TDirectory::addKey(rootio::KeyHeader header, bool overwrite) {
  if (overwrite)
    if (TKey* old = GetKey(header.name.c_str())) {
      header.cycle = old->GetCycle();
      delete fKeys->Remove(old);
    }
  auto* key = new TKey(std::move(header), this);
  // Newest cycle first among keys of the same name, as ROOT lists them.
  Int_t at = -1;
  for (Int_t i = 0; i < fKeys->GetSize(); ++i)
    if (std::strcmp(fKeys->At(i)->GetName(), key->GetName()) == 0) {
      at = i;
      break;
    }
  if (at < 0) {
    fKeys->Add(key);
  } else {
    // Rebuild the order with the new key in front of its namesakes.
    std::vector<TObject*> keys;
    for (TObject* o : *fKeys) keys.push_back(o);
    // Ownership is switched off around Clear, which would otherwise delete the keys about to be
    // put back. Adding a;2 to the list a;1, b;1 gives a;2, a;1, b;1.
    fKeys->SetOwner(kFALSE);
    fKeys->Clear();
    fKeys->SetOwner();
    for (Int_t i = 0; i < static_cast<Int_t>(keys.size()); ++i) {
      if (i == at) fKeys->Add(key);
      fKeys->Add(keys[static_cast<std::size_t>(i)]);
    }
  }
  return key;
}

Int_t TDirectory::WriteTObject(TObject const* obj, char const* name, Option_t* option, Int_t bufsize) {
  if (!obj) return 0;
  return WriteObjectAny(obj, obj->IsA(), name && *name ? name : obj->GetName(), option, bufsize);
}

Int_t TDirectory::WriteObjectAny(void const* obj, TClass const* cl, char const* name, Option_t* option, Int_t) {
  if (!obj || !cl) return 0;
  if (!IsWritable())
    throw rootio::RootIOError((fFile ? fFile->Context() : std::string("?")) + ": cannot write '" + (name ? name : "") +
                              "': file not open for writing");
  std::string opt = option ? option : "";
  for (auto& c : opt) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Either option, in any case, replaces the newest key of the name instead of adding a cycle.
  bool overwrite = opt.find("overwrite") != std::string::npos || opt.find("writedelete") != std::string::npos;
  std::string keyName = name && *name ? name : cl->GetName();
  std::string title;
  if (TObject* tobj = cl->ToTObject(const_cast<void*>(obj))) title = tobj->GetTitle();
  Short_t cycle = nextCycle(keyName);
  // The cycle is written into the record's own key header, so it has to match the one addKey will
  // choose for the list.
  if (overwrite)
    if (TKey* old = GetKey(keyName.c_str())) cycle = old->GetCycle();
  rootio::KeyHeader header = fFile->WriteObjectRecord(obj, cl, keyName, title, this, cycle);
  // Read before the header is moved into addKey. The count includes the key header, not only the
  // object's bytes.
  Int_t nbytes = header.nbytes;
  addKey(std::move(header), overwrite);
  fDatimeM = fFile->Datime();
  return nbytes;
}

// Writes attached objects, then the loaded subdirectories. Unlike WriteObjectAny, it returns 0 in
// a read-only file instead of throwing. This directory is current meanwhile, and the previous one
// is restored even when a write throws.
Int_t TDirectory::Write(char const*, Int_t option, Int_t bufsize) const {
  if (!IsWritable()) return 0;
  TDirectory* previous = CurrentDirectory();
  const_cast<TDirectory*>(this)->cd();
  Int_t nbytes = 0;
  try {
    for (TObject* obj : *fList) nbytes += obj->Write(nullptr, option, bufsize);
    for (auto const& sub : fSubdirs) nbytes += sub->Write(nullptr, option, bufsize);
  } catch (...) {
    CurrentDirectory() = previous;
    throw;
  }
  CurrentDirectory() = previous;
  return nbytes;
}

void TDirectory::closeChildren() {
  std::vector<TObject*> attached;
  // Works from a copy, with the list already emptied, so objects changing the list while they are
  // destroyed cannot upset the loop.
  for (TObject* o : *fList) attached.push_back(o);
  fList->Clear();
  for (TObject* obj : attached) {
    if (obj->IsOnHeap()) {
      delete obj;
    } else if (auto const& autoAdd = obj->IsA()->GetDirectoryAutoAdd()) {
      // An object not on the heap belongs to someone else, so it is only told, with a null
      // directory, that it is no longer attached.
      autoAdd(obj, nullptr);
    }
  }
  for (auto& sub : fSubdirs) sub->closeChildren();
  TDirectory*& current = CurrentDirectory();
  // Subdirectories have closed by now, so a nested current directory climbs out step by step: when
  // a closes while a/b/c is current, c hands over to b, b to a, and a to its mother.
  if (current == this) current = fMother;
}

void TDirectory::Close(Option_t*) { closeChildren(); }

// --- on-disk parts ------------------------------------------------------------

void TDirectory::fillDirectoryBlock(TBuffer& b) const {
  Long64_t threshold = fFile->BigFileThreshold();
  // One position above the threshold switches all three to 64 bits, marked by the raised version
  // number.
  bool big = fSeekDir > threshold || fSeekParent > threshold || fSeekKeys > threshold;
  Int_t start = b.Length();
  b.WriteShort(rootio::versions::kTDirectory + (big ? rootio::versions::kBigFileOffset : 0));
  b.WriteUInt(fDatimeC);
  b.WriteUInt(fDatimeM);
  b.WriteInt(fNbytesKeys);
  b.WriteInt(fNbytesName);
  if (big) {
    b.WriteLong64(fSeekDir);
    b.WriteLong64(fSeekParent);
    b.WriteLong64(fSeekKeys);
  } else {
    b.WriteInt(static_cast<Int_t>(fSeekDir));
    b.WriteInt(static_cast<Int_t>(fSeekParent));
    b.WriteInt(static_cast<Int_t>(fSeekKeys));
  }
  b.WriteShort(rootio::versions::kUuid);
  b.WriteFastArray(fUUID.data(), 16);
  // Pads to 60 bytes in both forms: the long one takes 18 + 24 + 18 = 60, the short one 18 + 12 +
  // 18 = 48 plus 12 of padding. A block can therefore be rewritten in place even when it changes
  // from short to long.
  b.Reserve(static_cast<std::size_t>(60 - (b.Length() - start)));
}

void TDirectory::readDirectoryBlock(TBuffer& b) {
  Version_t version = 0;
  b.ReadShort(version);
  b.ReadUInt(fDatimeC);
  b.ReadUInt(fDatimeM);
  b.ReadInt(fNbytesKeys);
  b.ReadInt(fNbytesName);
  if (version > rootio::versions::kBigFileOffset) {
    b.ReadLong64(fSeekDir);
    b.ReadLong64(fSeekParent);
    b.ReadLong64(fSeekKeys);
  } else {
    Int_t seekDir = 0, seekParent = 0, seekKeys = 0;
    b.ReadInt(seekDir);
    b.ReadInt(seekParent);
    b.ReadInt(seekKeys);
    fSeekDir = seekDir;
    fSeekParent = seekParent;
    fSeekKeys = seekKeys;
  }
  // The UUID takes 2 + 16 bytes; a block that ends before it is accepted and fUUID keeps its
  // value.
  if (b.Remaining() >= 18) {
    Version_t uuidVersion = 0;
    b.ReadShort(uuidVersion);
    b.ReadFastArray(fUUID.data(), 16);
  }
}

void TDirectory::readKeys() {
  if (fSeekKeys == 0) return;  // empty directory
  rootio::RawRecord record = [&] {
    try {
      return fFile->ReadRecord(fSeekKeys);
    } catch (rootio::RootIOError const& e) {
      throw rootio::RootIOError("the key list of '" + std::string(GetName()) + "' (at byte " +
                                std::to_string(fSeekKeys) + ") is inconsistent: " + e.what());
    }
  }();
  TBuffer b(TBuffer::kRead, std::move(record.bytes));
  b.SetContext(fFile->Context() + ": key list of '" + GetName() + "'");
  b.SetBufferOffset(record.key.keylen);
  Int_t nkeys = 0;
  b.ReadInt(nkeys);
  b.CheckCount(nkeys, 26, "key list");
  for (Int_t i = 0; i < nkeys; ++i) {
    // A damaged entry is still listed, with its description attached, so the other keys stay
    // usable; GetDirectory throws only when the damaged one is asked for.
    std::string damage;
    rootio::KeyHeader header = rootio::KeyHeader::readListed(b, fFile->GetSize(), damage);
    fKeys->Add(new TKey(std::move(header), this, std::move(damage)));
  }
}

void TDirectory::writeKeysList() {
  for (auto& sub : fSubdirs) sub->writeKeysList();
  // Stored as it is: readers take a key list uncompressed.
  rootio::RecordSpec desc;
  desc.className = fFile == this ? "TFile" : "TDirectory";
  desc.name = GetName();
  desc.title = GetTitle();
  desc.directory = this;
  desc.bigKey = false;
  TBuffer b(TBuffer::kWrite);
  b.WriteInt(fKeys->GetSize());
  for (TObject* o : *fKeys) static_cast<TKey*>(o)->GetHeader().write(b);
  rootio::KeyHeader header = fFile->NewKey(desc, b.Length());
  fFile->AppendRecord(header, {}, {b.Buffer(), static_cast<std::size_t>(b.Length())});
  // The block written next stores these two fields, so they must be set first.
  fSeekKeys = header.seekKey;
  fNbytesKeys = header.nbytes;
  writeDirectoryHeader();
}

void TDirectory::writeDirectoryHeader() {
  TBuffer b(TBuffer::kWrite);
  fillDirectoryBlock(b);
  // For a subdirectory fNbytesName is the key length; for the top directory it also covers name
  // and title. With fSeekDir 100 and fNbytesName 70 the block is overwritten at byte 170.
  fFile->WriteAt(fSeekDir + fNbytesName, {b.Buffer(), static_cast<std::size_t>(b.Length())});
}
