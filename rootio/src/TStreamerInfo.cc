/*
 * Stores descriptions of class layouts and converts them to and from the in-memory ElementSpec
 * form. Create picks an element class by the spec's kind and fills it, ToSpec goes the other way,
 * and TStreamerInfo keeps a list of elements that it streams as one object array. Element records
 * nest: a class's Streamer wraps the parent's record in a version and byte count, then adds its
 * own fields. The read and write branches must therefore stay in step, field by field.
 */
#include "TStreamerInfo.h"

#include "ClassDictionary.h"
#include "TBuffer.h"

namespace {

// Classes of the StreamerInfo record itself: readers know them, so their own
// StreamerInfos are never written.
template <class T> void registerStreamerClass(const char* name, Version_t version, const char* base) {
  // The base is the one element listed, so the fields that the Streamers below handle by hand do
  // not appear in the dictionary entry.
  rootio::ClassRegistrar<T> reg(name, "", version);
  reg.elements({rootio::elements::base(base)});
  reg.get()->SetHasStreamerInfo(kFALSE);
}

// The lambda runs during static initialisation; the constant exists to give it something to
// initialise.
const bool registered = [] {
  registerStreamerClass<TStreamerInfo>("TStreamerInfo", rootio::versions::kTStreamerInfo, "TNamed");
  registerStreamerClass<TStreamerElement>("TStreamerElement", rootio::versions::kTStreamerElement, "TNamed");
  registerStreamerClass<TStreamerBase>("TStreamerBase", rootio::versions::kTStreamerBase, "TStreamerElement");
  // Classes that use kTStreamerOther share one version number, so changing it changes the version
  // written for the whole group.
  registerStreamerClass<TStreamerBasicType>("TStreamerBasicType", rootio::versions::kTStreamerOther, "TStreamerElement");
  registerStreamerClass<TStreamerBasicPointer>("TStreamerBasicPointer", rootio::versions::kTStreamerOther, "TStreamerElement");
  registerStreamerClass<TStreamerLoop>("TStreamerLoop", rootio::versions::kTStreamerOther, "TStreamerBasicPointer");
  registerStreamerClass<TStreamerString>("TStreamerString", rootio::versions::kTStreamerOther, "TStreamerElement");
  registerStreamerClass<TStreamerObject>("TStreamerObject", rootio::versions::kTStreamerOther, "TStreamerElement");
  registerStreamerClass<TStreamerObjectAny>("TStreamerObjectAny", rootio::versions::kTStreamerOther, "TStreamerElement");
  registerStreamerClass<TStreamerObjectPointer>("TStreamerObjectPointer", rootio::versions::kTStreamerOther, "TStreamerElement");
  registerStreamerClass<TStreamerObjectAnyPointer>("TStreamerObjectAnyPointer", rootio::versions::kTStreamerOther, "TStreamerElement");
  registerStreamerClass<TStreamerSTL>("TStreamerSTL", rootio::versions::kTStreamerSTL, "TStreamerElement");
  registerStreamerClass<TStreamerSTLstring>("TStreamerSTLstring", rootio::versions::kTStreamerOther, "TStreamerSTL");
  return true;
}();

// Byte count + version of an element subclass around `body`.
template <class F> void streamWrapped(TBuffer& b, const TClass* cl, F body) {
  // The body gets the stored version when reading and the class's current version when writing.
  // One lambda can thus serve both directions and skip fields that a stored version does not have.
  if (b.IsReading()) {
    UInt_t start = 0, count = 0;
    Version_t v = b.ReadVersion(&start, &count, cl);
    body(v);
    // Compares what the body consumed with the stored count, so a body that reads a field too many
    // or too few shows up here.
    b.CheckByteCount(start, count, cl);
  } else {
    UInt_t pos = b.WriteVersion(cl, kTRUE);
    body(cl->GetClassVersion());
    b.SetByteCount(pos);
  }
}

}  // namespace

// Defines the type lookup for one class: Class() asks the dictionary once and keeps the answer,
// and IsA() makes it available through a base pointer. A new element class needs a line below as
// well as its registration above.
#define ROOTIO_STREAMER_CLASS(Name)                                 \
  TClass* Name::Class() {                                           \
    static TClass* const cl = rootio::classForType(typeid(Name));   \
    return cl;                                                      \
  }                                                                 \
  TClass* Name::IsA() const { return Class(); }

ROOTIO_STREAMER_CLASS(TStreamerInfo)
ROOTIO_STREAMER_CLASS(TStreamerElement)
ROOTIO_STREAMER_CLASS(TStreamerBase)
ROOTIO_STREAMER_CLASS(TStreamerBasicType)
ROOTIO_STREAMER_CLASS(TStreamerBasicPointer)
ROOTIO_STREAMER_CLASS(TStreamerLoop)
ROOTIO_STREAMER_CLASS(TStreamerString)
ROOTIO_STREAMER_CLASS(TStreamerObject)
ROOTIO_STREAMER_CLASS(TStreamerObjectAny)
ROOTIO_STREAMER_CLASS(TStreamerObjectPointer)
ROOTIO_STREAMER_CLASS(TStreamerObjectAnyPointer)
ROOTIO_STREAMER_CLASS(TStreamerSTL)
ROOTIO_STREAMER_CLASS(TStreamerSTLstring)

// --- TStreamerElement -------------------------------------------------------------

TStreamerElement* TStreamerElement::Create(const rootio::ElementSpec& desc) {
  using rootio::ElementKind;
  // The element is returned as a bare pointer from new, so the caller has to take ownership.
  TStreamerElement* e = nullptr;
  switch (desc.kind) {
    case ElementKind::Base: {
      auto* b = new TStreamerBase;
      // A base whose version or checksum is not given is recorded with 0 for it.
      b->SetBase(desc.baseVersion.value_or(0), desc.baseChecksum.value_or(0));
      e = b;
      break;
    }
    case ElementKind::BasicType: e = new TStreamerBasicType; break;
    case ElementKind::BasicPointer:
    case ElementKind::Loop: {
      // TStreamerLoop derives from TStreamerBasicPointer, so one pointer type serves both kinds
      // and the counter is set the same way.
      auto* p = desc.kind == ElementKind::Loop ? new TStreamerLoop : new TStreamerBasicPointer;
      p->SetCount(desc.countVersion, desc.countName, desc.countClass);
      e = p;
      break;
    }
    case ElementKind::String: e = new TStreamerString; break;
    case ElementKind::Object: e = new TStreamerObject; break;
    case ElementKind::ObjectAny: e = new TStreamerObjectAny; break;
    case ElementKind::ObjectPointer: e = new TStreamerObjectPointer; break;
    case ElementKind::STL:
    case ElementKind::STLstring: {
      auto* s = desc.kind == ElementKind::STL ? new TStreamerSTL : new TStreamerSTLstring;
      s->SetSTL(desc.stlType, desc.ctype);
      e = s;
      break;
    }
  }
  // The fields common to the element kinds are filled here once. A kind added to ElementKind needs
  // a case above, since e is dereferenced at this point.
  e->fillFrom(desc);
  return e;
}

void TStreamerElement::fillFrom(const rootio::ElementSpec& desc) {
  fName = desc.name;
  fTitle = desc.title;
  fType = desc.type;
  fSize = desc.size;
  fArrayLength = desc.arrayLength();
  fArrayDim = static_cast<Int_t>(desc.dims.size());
  // fMaxIndex has five slots, hence the second bound. For dims {2, 3}, fArrayDim is 2,
  // fMaxIndex[0] is 2 and fMaxIndex[1] is 3.
  for (std::size_t i = 0; i < desc.dims.size() && i < 5; ++i) fMaxIndex[i] = desc.dims[i];
  fTypeName = desc.typeName;
}

rootio::ElementSpec TStreamerElement::ToSpec() const {
  rootio::ElementSpec s;
  using rootio::ElementKind;
  const std::string cls = ClassName();
  // The kind is not a stored field, so it is worked out from the dynamic class name. Both object
  // pointer classes map to ObjectPointer, and a name not listed falls back to BasicType;
  // subclasses with further fields override ToSpec and set the kind themselves.
  s.kind = cls == "TStreamerString"              ? ElementKind::String
           : cls == "TStreamerObject"            ? ElementKind::Object
           : cls == "TStreamerObjectAny"         ? ElementKind::ObjectAny
           : cls == "TStreamerObjectPointer"     ? ElementKind::ObjectPointer
           : cls == "TStreamerObjectAnyPointer"  ? ElementKind::ObjectPointer
                                                 : ElementKind::BasicType;
  s.name = fName;
  s.title = fTitle;
  s.typeName = fTypeName;
  s.type = fType;
  s.size = fSize;
  for (Int_t i = 0; i < fArrayDim && i < 5; ++i) s.dims.push_back(fMaxIndex[i]);
  return s;
}

void TStreamerElement::Streamer(TBuffer& b) {
  // Class() rather than IsA() is right here: this is the inner record of a subclass and must carry
  // TStreamerElement's own version, whatever the object's dynamic class.
  streamWrapped(b, Class(), [&](Version_t v) {
    TNamed::Streamer(b);
    if (b.IsReading()) {
      if (v < 2) b.Fail("TStreamerElement version " + std::to_string(v) + " is not supported");
      b.ReadInt(fType);
      b.ReadInt(fSize);
      b.ReadInt(fArrayLength);
      b.ReadInt(fArrayDim);
      // Checked before the count is used as a loop bound over the five slots of fMaxIndex.
      if (fArrayDim < 0 || fArrayDim > 5) b.Fail("element " + fName + " has " + std::to_string(fArrayDim) + " dimensions");
      // Five extents are stored whatever fArrayDim says, so a scalar element takes as much room
      // here as an array.
      b.ReadFastArray(fMaxIndex, 5);
      b.ReadTString(fTypeName);
      // The type name decides between a boolean and a plain unsigned char, so an element stored as
      // kUChar under the name Bool_t or bool is kBool in memory.
      if (fType == rootio::kUChar && (fTypeName == "Bool_t" || fTypeName == "bool")) fType = rootio::kBool;
    } else {
      b.WriteInt(fType);
      b.WriteInt(fSize);
      b.WriteInt(fArrayLength);
      b.WriteInt(fArrayDim);
      b.WriteFastArray(fMaxIndex, 5);
      b.WriteTString(fTypeName);
    }
  });
}

void TStreamerBase::Streamer(TBuffer& b) {
  streamWrapped(b, Class(), [&](Version_t v) {
    TStreamerElement::Streamer(b);
    if (b.IsReading()) {
      // A version 2 record ends after the element part, so fBaseVersion keeps the value it had.
      if (v > 2) b.ReadInt(fBaseVersion);
    } else {
      b.WriteInt(fBaseVersion);
    }
  });
}

rootio::ElementSpec TStreamerBase::ToSpec() const {
  rootio::ElementSpec s = rootio::elements::base(fName, fTitle);
  s.baseVersion = fBaseVersion;
  s.baseChecksum = GetBaseCheckSum();
  return s;
}

void TStreamerBasicType::Streamer(TBuffer& b) {
  streamWrapped(b, Class(), [&](Version_t) { TStreamerElement::Streamer(b); });
}

void TStreamerBasicPointer::Streamer(TBuffer& b) {
  // IsA() matters because TStreamerLoop::Streamer calls this method: the header then carries the
  // class of the actual object, TStreamerLoop or TStreamerBasicPointer. With Class() a loop would
  // be recorded under its base class.
  streamWrapped(b, IsA(), [&](Version_t) {
    TStreamerElement::Streamer(b);
    if (b.IsReading()) {
      b.ReadInt(fCountVersion);
      b.ReadTString(fCountName);
      b.ReadTString(fCountClass);
    } else {
      b.WriteInt(fCountVersion);
      b.WriteTString(fCountName);
      b.WriteTString(fCountClass);
    }
  });
}

rootio::ElementSpec TStreamerBasicPointer::ToSpec() const {
  rootio::ElementSpec s = TStreamerElement::ToSpec();
  // The base method yields BasicType for this class name, so the kind has to be replaced after the
  // call.
  s.kind = rootio::ElementKind::BasicPointer;
  s.countName = fCountName;
  s.countClass = fCountClass;
  s.countVersion = fCountVersion;
  return s;
}

// No wrapper of its own: a loop has the same fields as a basic pointer, and its record has one
// version header fewer than its inheritance depth suggests.
void TStreamerLoop::Streamer(TBuffer& b) { TStreamerBasicPointer::Streamer(b); }

rootio::ElementSpec TStreamerLoop::ToSpec() const {
  rootio::ElementSpec s = TStreamerBasicPointer::ToSpec();
  s.kind = rootio::ElementKind::Loop;
  return s;
}

#define ROOTIO_PLAIN_ELEMENT_STREAMER(Name) \
  void Name::Streamer(TBuffer& b) { streamWrapped(b, Class(), [&](Version_t) { TStreamerElement::Streamer(b); }); }

ROOTIO_PLAIN_ELEMENT_STREAMER(TStreamerString)
ROOTIO_PLAIN_ELEMENT_STREAMER(TStreamerObject)
ROOTIO_PLAIN_ELEMENT_STREAMER(TStreamerObjectAny)
ROOTIO_PLAIN_ELEMENT_STREAMER(TStreamerObjectPointer)
ROOTIO_PLAIN_ELEMENT_STREAMER(TStreamerObjectAnyPointer)

void TStreamerSTL::Streamer(TBuffer& b) {
  // Names the class explicitly because TStreamerSTLstring calls this for its inner record, which
  // must keep TStreamerSTL's version.
  streamWrapped(b, TStreamerSTL::Class(), [&](Version_t v) {
    TStreamerElement::Streamer(b);
    if (b.IsReading()) {
      // Version 1 records have neither field, so both members keep their values and reading stops
      // at the element part.
      if (v > 1) {
        b.ReadInt(fSTLtype);
        b.ReadInt(fCtype);
      }
    } else {
      b.WriteInt(fSTLtype);
      b.WriteInt(fCtype);
    }
  });
}

rootio::ElementSpec TStreamerSTL::ToSpec() const {
  rootio::ElementSpec s = TStreamerElement::ToSpec();
  s.kind = rootio::ElementKind::STL;
  s.stlType = fSTLtype;
  s.ctype = fCtype;
  return s;
}

void TStreamerSTLstring::Streamer(TBuffer& b) {
  // Unlike TStreamerLoop, this class adds a level: its header encloses the TStreamerSTL record,
  // which encloses the TStreamerElement record.
  streamWrapped(b, Class(), [&](Version_t) { TStreamerSTL::Streamer(b); });
}

rootio::ElementSpec TStreamerSTLstring::ToSpec() const {
  rootio::ElementSpec s = TStreamerSTL::ToSpec();
  s.kind = rootio::ElementKind::STLstring;
  return s;
}

// --- TStreamerInfo -------------------------------------------------------------------

TStreamerInfo::TStreamerInfo(const char* className, Version_t version, UInt_t checksum)
    : TNamed(className, ""), fCheckSum(checksum), fClassVersion(version) {
  // The elements belong to this object and are deleted with the list.
  fElements.SetOwner();
}

TStreamerInfo::~TStreamerInfo() = default;

void TStreamerInfo::Streamer(TBuffer& b) {
  streamWrapped(b, Class(), [&](Version_t) {
    TNamed::Streamer(b);
    if (b.IsReading()) {
      b.ReadUInt(fCheckSum);
      b.ReadInt(fClassVersion);
      // Streaming into an object that already has elements replaces them instead of appending.
      fElements.Clear();
      fElements.SetOwner();
      // The array is a temporary carrier that is deleted on leaving this block, also when an
      // exception passes through.
      std::unique_ptr<TObject> read(b.ReadObject(TObjArray::Class()));
      auto* array = static_cast<TObjArray*>(read.get());
      if (array) {
        // Ownership moves to fElements one element at a time, so the carrier must not delete the
        // elements when it goes away.
        array->SetOwner(kFALSE);
        for (Int_t i = 0; i < array->GetSize(); ++i) {
          TObject* element = array->At(i);
          if (!element || fElements.Contains(element)) continue;  // back references are not owned twice
          if (!element->InheritsFrom(TStreamerElement::Class())) {
            std::string cls = element->ClassName();
            // Before failing, the remaining distinct objects, the wrong one included, are handed
            // to fElements. The carrier no longer owns them, so they would leak otherwise.
            for (Int_t j = i; j < array->GetSize(); ++j)
              if (TObject* rest = array->At(j); rest && !fElements.Contains(rest)) {
                fElements.Add(rest);
              }
            b.Fail(std::string("StreamerInfo of ") + GetName() + " holds a " + cls);
          }
          fElements.Add(element);
        }
      }
    } else {
      b.WriteUInt(fCheckSum);
      b.WriteInt(fClassVersion);
      b.WriteObjectAny(&fElements, TObjArray::Class());
    }
  });
}

std::vector<rootio::ElementSpec> TStreamerInfo::GetElementSpecs() const {
  std::vector<rootio::ElementSpec> specs;
  // The cast is unchecked and relies on the list holding TStreamerElement objects, which Streamer
  // enforces when reading. ToSpec is virtual in use here: the element's own class decides the
  // kind.
  for (TObject* o : fElements) specs.push_back(static_cast<TStreamerElement*>(o)->ToSpec());
  return specs;
}
