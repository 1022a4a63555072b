/*
 * Describes one value column of a TBranch: its type, length, optional counter leaf and largest
 * recorded value. FillString and the Include methods raise the maximum, and for strings the length
 * with it. StreamAs stores or restores this state under the concrete leaf class, with StreamLimit
 * choosing the stored width of the limits. makeLeaf maps a value kind to the class that represents
 * it.
 */
#include "rootio/interface/TLeaf.h"

#include "rootio/interface/TBasket.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TTree.h"

#include <algorithm>
#include <cstring>

TLeaf::TLeaf(TBranch* branch, rootio::LeafListSpec const& desc, TLeaf* leafCount)
    : TNamed(desc.name, desc.title),
      fLen(desc.fixedLength()),
      fLenType(desc.type->size),
      fIsUnsigned(desc.type->isUnsigned),
      fLeafCount(leafCount),
      fType(desc.type),
      fBranch(branch) {}

void TLeaf::FillString(TBasket& basket, char const* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  basket.AppendString(text, length);
  // The extra 1 is room for the terminator: "abc" gives 4, and a later "a" leaves it at 4. Null
  // text counts as empty and gives 1.
  if (static_cast<Long64_t>(length) + 1 > fMaximum) fMaximum = static_cast<Long64_t>(length) + 1;
  fLen = static_cast<Int_t>(fMaximum);
}

void TLeaf::IncludeRange(TLeaf const& other) { IncludeMaximum(other.fMaximum); }

void TLeaf::IncludeMaximum(Long64_t maximum) {
  fMaximum = std::max(fMaximum, maximum);
  // Only for strings is the maximum a length, so other kinds keep their fLen.
  if (fType->kind == rootio::LeafKind::CString) fLen = std::max(fLen, static_cast<Int_t>(fMaximum));
}

bool TLeaf::RecordsMaximum() const { return fIsRange || fType->kind == rootio::LeafKind::CString; }

void TLeaf::StreamLimit(TBuffer& b, Long64_t& value) {
  using K = rootio::LeafKind;
  // When writing, the argument only selects the stored type; when reading, it also receives the
  // value.
  auto stream = [&](auto typed) {
    using T = decltype(typed);
    if (b.IsWriting()) {
      b << static_cast<T>(value);
    } else {
      b >> typed;
      value = static_cast<Long64_t>(typed);
    }
  };
  switch (fType->kind) {
    case K::Bool: stream(bool{}); break;
    case K::Int8:
    case K::UInt8: stream(char{}); break;
    case K::Int16:
    case K::UInt16: stream(short{}); break;
    case K::Int32:
    case K::UInt32:
    case K::CString: stream(int{}); break;
    case K::Int64:
    case K::UInt64: stream(Long64_t{}); break;
    case K::Float: stream(float{}); break;
    case K::Double: stream(double{}); break;
  }
}

void TLeaf::StreamAs(TBuffer& b, TClass const* cl) {
  if (b.IsWriting()) {
    const UInt_t outer = b.WriteVersion(cl, kTRUE);
    // The TLeaf block nests inside the concrete class's block, and the limits follow it, inside
    // the outer one only. Reading must keep this order.
    const UInt_t inner = b.WriteVersion(TLeaf::Class(), kTRUE);
    TNamed::Streamer(b);
    b << fLen << fLenType << fOffset << fIsRange << fIsUnsigned;
    b.WriteObject(fLeafCount);
    b.SetByteCount(inner);
    Long64_t minimum = 0;
    // A recovery snapshot keeps maxima apart (TTree::GetProgress).
    bool const snapshot = fBranch && fBranch->GetTree() && fBranch->GetTree()->IsStreamingSnapshot();
    // Leaves that do not track a range store 0 here, as does any leaf during a snapshot.
    Long64_t maximum = RecordsMaximum() && !snapshot ? fMaximum : 0;
    StreamLimit(b, minimum);
    StreamLimit(b, maximum);
    b.SetByteCount(outer);
    return;
  }
  UInt_t start = 0, count = 0;
  b.ReadVersion(&start, &count, cl);
  UInt_t leafStart = 0, leafCount = 0;
  const Version_t version = b.ReadVersion(&leafStart, &leafCount, TLeaf::Class());
  if (version != TLeaf::Class_Version()) b.Fail("TLeaf version " + std::to_string(version) + " is not supported");
  TNamed::Streamer(b);
  b >> fLen >> fLenType >> fOffset >> fIsRange >> fIsUnsigned;
  TObject* counter = b.ReadObject(TLeaf::Class());
  // A missing counter passes; only an object of another type is rejected.
  fLeafCount = dynamic_cast<TLeaf*>(counter);
  if (counter && !fLeafCount) b.Fail("counter of leaf '" + fName + "' is not a leaf");
  b.CheckByteCount(leafStart, leafCount, TLeaf::Class());
  // The lookup needs fIsUnsigned, just read, and must come before StreamLimit, which switches on
  // the type's kind.
  fType = rootio::findLeafTypeByClass(cl->GetName(), fIsUnsigned);
  if (!fType) b.Fail(std::string("leaf class ") + cl->GetName() + " is not supported");
  if (fLen < 0 || fLenType != fType->size)
    b.Fail("leaf '" + fName + "' has length " + std::to_string(fLen) + " and value size " + std::to_string(fLenType));
  StreamLimit(b, fMinimum);
  StreamLimit(b, fMaximum);
  b.CheckByteCount(start, count, cl);
}

void TLeaf::Streamer(TBuffer& b) { StreamAs(b, IsA()); }

TLeaf* rootio::makeLeaf(TBranch* branch, LeafListSpec const& desc, TLeaf* leafCount) {
  // Signed and unsigned kinds share a class, so the isUnsigned flag of desc.type is what tells the
  // leaves apart.
  switch (desc.type->kind) {
    case LeafKind::Bool: return new TLeafO(branch, desc, leafCount);
    case LeafKind::Int8:
    case LeafKind::UInt8: return new TLeafB(branch, desc, leafCount);
    case LeafKind::Int16:
    case LeafKind::UInt16: return new TLeafS(branch, desc, leafCount);
    case LeafKind::Int32:
    case LeafKind::UInt32: return new TLeafI(branch, desc, leafCount);
    case LeafKind::Int64:
    case LeafKind::UInt64: return new TLeafL(branch, desc, leafCount);
    case LeafKind::Float: return new TLeafF(branch, desc, leafCount);
    case LeafKind::Double: return new TLeafD(branch, desc, leafCount);
    case LeafKind::CString: return new TLeafC(branch, desc, leafCount);
  }
  return nullptr;
}
