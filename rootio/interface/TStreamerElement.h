/*
 * Converts between rootio::ElementSpec descriptions and the element objects that are streamed:
 * Create builds an element from a description, and the virtual ToSpec gives the description back.
 * TStreamerElement holds the type code, size, array shape and type name common to all kinds, while
 * subclasses add a base version, a counter or STL codes where needed. Several subclasses add no
 * fields at all; they exist because the object's class itself tells the kind, so each has its own
 * Class, IsA and Streamer.
 */
#pragma once
// The StreamerInfo element classes: one object per base class or data member
// of a class's persistent layout, written in the file's StreamerInfo record.

#include "rootio/interface/ClassDescription.h"
#include "rootio/interface/TNamed.h"

class TStreamerElement : public TNamed {
public:
  TStreamerElement() = default;
  // An element of the given kind built from a description.
  static TStreamerElement* Create(rootio::ElementSpec const& desc);

  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;

  Int_t GetType() const { return fType; }
  Int_t GetSize() const { return fSize; }
  Int_t GetArrayLength() const { return fArrayLength; }
  Int_t GetArrayDim() const { return fArrayDim; }
  // The index is not checked: i must be 0 to 4, the bounds of fMaxIndex.
  Int_t GetMaxIndex(Int_t i) const { return fMaxIndex[i]; }
  char const* GetTypeName() const { return fTypeName.c_str(); }
  // The description again (kind from the element's class).
  virtual rootio::ElementSpec ToSpec() const;

protected:
  void fillFrom(rootio::ElementSpec const& desc);
  Int_t fType = 0;
  Int_t fSize = 0;
  Int_t fArrayLength = 0;
  Int_t fArrayDim = 0;
  Int_t fMaxIndex[5] = {0, 0, 0, 0, 0};
  std::string fTypeName;
};

class TStreamerBase : public TStreamerElement {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
  rootio::ElementSpec ToSpec() const override;
  Int_t GetBaseVersion() const { return fBaseVersion; }
  UInt_t GetBaseCheckSum() const { return static_cast<UInt_t>(fMaxIndex[1]); }
  // The checksum has no field of its own: it occupies fMaxIndex[1], so for a base class
  // GetMaxIndex(1) gives checksum bits, not an array dimension. The casts keep all 32 bits:
  // 0xFFFFFFFF is held as -1 and GetBaseCheckSum returns 0xFFFFFFFF again.
  void SetBase(Int_t version, UInt_t checksum) {
    fBaseVersion = version;
    fMaxIndex[1] = static_cast<Int_t>(checksum);
  }

private:
  Int_t fBaseVersion = 0;
};

class TStreamerBasicType : public TStreamerElement {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
};

class TStreamerBasicPointer : public TStreamerElement {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
  rootio::ElementSpec ToSpec() const override;
  // Names the counter member that gives the array's length, with the class declaring it and that
  // class's version; until this is called the version is 0 and both names are empty.
  void SetCount(Int_t version, std::string name, std::string cls) {
    fCountVersion = version;
    fCountName = std::move(name);
    fCountClass = std::move(cls);
  }

protected:
  Int_t fCountVersion = 0;
  std::string fCountName;
  std::string fCountClass;
};

// Derives from TStreamerBasicPointer to reuse its counter fields and SetCount, but overrides
// ToSpec because its kind differs.
class TStreamerLoop : public TStreamerBasicPointer {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
  rootio::ElementSpec ToSpec() const override;
};

class TStreamerString : public TStreamerElement {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
};

class TStreamerObject : public TStreamerElement {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
};

class TStreamerObjectAny : public TStreamerElement {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
};

class TStreamerObjectPointer : public TStreamerElement {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
};

class TStreamerObjectAnyPointer : public TStreamerElement {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
};

class TStreamerSTL : public TStreamerElement {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
  rootio::ElementSpec ToSpec() const override;
  void SetSTL(Int_t stlType, Int_t ctype) {
    fSTLtype = stlType;
    fCtype = ctype;
  }

protected:
  Int_t fSTLtype = 0;
  Int_t fCtype = 0;
};

// Shares the two STL codes and SetSTL with TStreamerSTL; code testing for TStreamerSTL by
// dynamic_cast matches this class too, so test for this one first.
class TStreamerSTLstring : public TStreamerSTL {
public:
  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;
  rootio::ElementSpec ToSpec() const override;
};
