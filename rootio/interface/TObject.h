#pragma once
// TObject: the root of ROOT's persistent class hierarchy. Carries fUniqueID
// and fBits, knows its class (IsA), streams itself, and can be written into
// the current directory.

#include "ClassVersions.h"
#include "Rtypes.h"

#include <cstddef>
#include <string>

class TDirectory;

constexpr UInt_t BIT(int n) { return 1u << n; }

class TObject {
public:
  enum EStatusBits : UInt_t {
    kCanDelete = BIT(0),
    kMustCleanup = BIT(3),
    kIsReferenced = BIT(4),
    kHasUUID = BIT(5),
    kCannotPick = BIT(6),
    kNoContextMenu = BIT(8),
    kInvalidObject = BIT(13),
    kIsOnHeap = 0x01000000,
    kNotDeleted = 0x02000000,
    kZombie = 0x04000000,
    kBitMask = 0x00ffffff,
  };
  // Options of Write.
  enum EWriteOption : Int_t { kSingleKey = BIT(0), kOverwrite = BIT(1), kWriteDelete = BIT(2) };

  TObject();
  TObject(const TObject& other);
  TObject& operator=(const TObject& other);
  virtual ~TObject();

  // Marks objects made with new (IsOnHeap), so that a directory deletes only
  // the objects it may delete when it closes.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t, void* where) { return where; }
  static void operator delete(void* p) noexcept;
  static void operator delete(void*, void*) noexcept {}

  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTObject; }
  virtual TClass* IsA() const;
  const char* ClassName() const;
  Bool_t InheritsFrom(const char* className) const;
  Bool_t InheritsFrom(const TClass* cl) const;

  // Class name, unless a subclass has a name.
  virtual const char* GetName() const;
  virtual const char* GetTitle() const { return ""; }
  virtual ULong_t Hash() const;
  virtual Bool_t IsEqual(const TObject* obj) const { return obj == this; }
  virtual void Clear(Option_t* = "") {}
  virtual void Print(Option_t* option = "") const;

  virtual void Streamer(TBuffer& b);
  // Copies this object's state into `object` (which must be of this class).
  virtual void Copy(TObject& object) const;
  // A deep copy made by streaming the object out and back in; renamed to
  // newname (when it has a name and newname is not empty).
  virtual TObject* Clone(const char* newname = "") const;
  // Writes the object into the current directory under `name` (default its
  // own name); option kOverwrite replaces the highest cycle. Returns the
  // number of bytes written, 0 when there is no writable directory.
  virtual Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0) const;

  UInt_t GetUniqueID() const { return fUniqueID; }
  void SetUniqueID(UInt_t id) { fUniqueID = id; }
  UInt_t TestBits(UInt_t f) const { return fBits & f; }
  Bool_t TestBit(UInt_t f) const { return (fBits & f) != 0; }
  void SetBit(UInt_t f) { fBits |= f & kBitMask; }
  void SetBit(UInt_t f, Bool_t set) { set ? SetBit(f) : ResetBit(f); }
  void ResetBit(UInt_t f) { fBits &= ~(f & kBitMask); }
  void InvertBit(UInt_t f) { fBits ^= f & kBitMask; }
  Bool_t IsOnHeap() const { return (fBits & kIsOnHeap) != 0; }
  Bool_t IsZombie() const { return (fBits & kZombie) != 0; }

protected:
  void MakeZombie() { fBits |= kZombie; }

private:
  template <class> friend struct rootio::Dictionary;
  UInt_t fUniqueID = 0;
  UInt_t fBits = kNotDeleted;
};
