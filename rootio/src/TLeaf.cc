#include "TLeaf.h"

#include "TBasket.h"
#include "TBranch.h"
#include "TBuffer.h"
#include "TClass.h"
#include "TTree.h"

#include <algorithm>
#include <cstring>

namespace {

template <class T>
Long64_t loadAs(const void* address) {
  T v;
  std::memcpy(&v, address, sizeof v);
  return static_cast<Long64_t>(v);
}

Long64_t loadInteger(rootio::LeafKind kind, const void* address) {
  using K = rootio::LeafKind;
  switch (kind) {
    case K::Bool: return loadAs<bool>(address);
    case K::Int8: return loadAs<std::int8_t>(address);
    case K::UInt8: return loadAs<std::uint8_t>(address);
    case K::Int16: return loadAs<std::int16_t>(address);
    case K::UInt16: return loadAs<std::uint16_t>(address);
    case K::Int32: return loadAs<std::int32_t>(address);
    case K::UInt32: return loadAs<std::uint32_t>(address);
    case K::Int64: return loadAs<std::int64_t>(address);
    case K::UInt64: return loadAs<std::uint64_t>(address);
    default: return 0;
  }
}

}  // namespace

TLeaf::TLeaf(TBranch* branch, const rootio::LeafListSpec& desc, TLeaf* leafCount)
    : TNamed(desc.name, desc.title),
      fLen(desc.fixedLength()),
      fLenType(desc.type->size),
      fIsUnsigned(desc.type->isUnsigned),
      fLeafCount(leafCount),
      fType(desc.type),
      fBranch(branch) {}

std::string TLeaf::Describe() const {
  return "branch '" + std::string(fBranch ? fBranch->GetName() : GetName()) + "'";
}

Long64_t TLeaf::GetCounterValue() const {
  const void* address = fBranch ? fBranch->GetAddress() : nullptr;
  if (!address) throw rootio::RootIOError(Describe() + ": counter leaf has no address");
  return loadInteger(fType->kind, address);
}

std::size_t TLeaf::GetEntryValueCount() const {
  if (!fLeafCount) return static_cast<std::size_t>(fLen);
  const Long64_t n = fLeafCount->GetCounterValue();
  if (n < 0)
    throw rootio::RootIOError(Describe() + ": counter '" + fLeafCount->GetName() + "' holds " + std::to_string(n));
  return static_cast<std::size_t>(n) * static_cast<std::size_t>(fLen);
}

void TLeaf::FillBasket(TBasket& basket, const void* address) {
  if (fType->kind == rootio::LeafKind::CString) {
    const char* text = static_cast<const char*>(address);
    const std::size_t length = text ? std::strlen(text) : 0;
    basket.AppendString(text, length);
    if (static_cast<Long64_t>(length) + 1 > fMaximum) fMaximum = static_cast<Long64_t>(length) + 1;
    fLen = static_cast<Int_t>(fMaximum);
    return;
  }
  const std::size_t count = GetEntryValueCount();
  if (count == 0) return;
  if (!address) throw rootio::RootIOError(Describe() + ": no address set");
  basket.AppendValues(address, count, fLenType);
  if (fType->isInteger && count == 1 && !fLeafCount) {
    const Long64_t v = loadInteger(fType->kind, address);
    if (v > fMaximum) fMaximum = v;
  }
}

void TLeaf::IncludeRange(const TLeaf& other) { IncludeMaximum(other.fMaximum); }

void TLeaf::IncludeMaximum(Long64_t maximum) {
  fMaximum = std::max(fMaximum, maximum);
  if (fType->kind == rootio::LeafKind::CString) fLen = std::max(fLen, static_cast<Int_t>(fMaximum));
}

bool TLeaf::RecordsMaximum() const { return fIsRange || fType->kind == rootio::LeafKind::CString; }

void TLeaf::StreamLimit(TBuffer& b, Long64_t& value) {
  using K = rootio::LeafKind;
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
    case K::Int8: case K::UInt8: stream(char{}); break;
    case K::Int16: case K::UInt16: stream(short{}); break;
    case K::Int32: case K::UInt32: case K::CString: stream(int{}); break;
    case K::Int64: case K::UInt64: stream(Long64_t{}); break;
    case K::Float: stream(float{}); break;
    case K::Double: stream(double{}); break;
  }
}

void TLeaf::StreamAs(TBuffer& b, const TClass* cl) {
  if (b.IsWriting()) {
    const UInt_t outer = b.WriteVersion(cl, kTRUE);
    const UInt_t inner = b.WriteVersion(TLeaf::Class(), kTRUE);
    TNamed::Streamer(b);
    b << fLen << fLenType << fOffset << fIsRange << fIsUnsigned;
    b.WriteObject(fLeafCount);
    b.SetByteCount(inner);
    Long64_t minimum = 0;
    // A recovery snapshot keeps maxima apart (TTree::GetProgress).
    const bool snapshot = fBranch && fBranch->GetTree() && fBranch->GetTree()->IsStreamingSnapshot();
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
  fLeafCount = dynamic_cast<TLeaf*>(counter);
  if (counter && !fLeafCount) b.Fail("counter of leaf '" + fName + "' is not a leaf");
  b.CheckByteCount(leafStart, leafCount, TLeaf::Class());
  fType = rootio::findLeafTypeByClass(cl->GetName(), fIsUnsigned);
  if (!fType) b.Fail(std::string("leaf class ") + cl->GetName() + " is not supported");
  if (fLen < 0 || fLenType != fType->size)
    b.Fail("leaf '" + fName + "' has length " + std::to_string(fLen) + " and value size " + std::to_string(fLenType));
  StreamLimit(b, fMinimum);
  StreamLimit(b, fMaximum);
  b.CheckByteCount(start, count, cl);
}

void TLeaf::Streamer(TBuffer& b) { StreamAs(b, IsA()); }

TLeaf* rootio::makeLeaf(TBranch* branch, const LeafListSpec& desc, TLeaf* leafCount) {
  switch (desc.type->kind) {
    case LeafKind::Bool: return new TLeafO(branch, desc, leafCount);
    case LeafKind::Int8: case LeafKind::UInt8: return new TLeafB(branch, desc, leafCount);
    case LeafKind::Int16: case LeafKind::UInt16: return new TLeafS(branch, desc, leafCount);
    case LeafKind::Int32: case LeafKind::UInt32: return new TLeafI(branch, desc, leafCount);
    case LeafKind::Int64: case LeafKind::UInt64: return new TLeafL(branch, desc, leafCount);
    case LeafKind::Float: return new TLeafF(branch, desc, leafCount);
    case LeafKind::Double: return new TLeafD(branch, desc, leafCount);
    case LeafKind::CString: return new TLeafC(branch, desc, leafCount);
  }
  return nullptr;
}
