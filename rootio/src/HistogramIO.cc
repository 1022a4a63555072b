// Persistence of the histogram classes: hand-written streamers with ROOT's
// byte layout (contents go through one bulk array write/read), and the
// registration of each class with the StreamerInfo layout ROOT writes for it,
// so that any ROOT reader can decode our files from the file alone.

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TAttAxis.h"
#include "rootio/interface/TAttFill.h"
#include "rootio/interface/TAttLine.h"
#include "rootio/interface/TAttMarker.h"
#include "rootio/interface/TAxis.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TH1Cells.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TH2D.h"
#include "rootio/interface/TList.h"

#include <string>

using namespace rootio::elements;
using rootio::RootIOError;

namespace {

// The header (byte count + version) of one class part being read; finish()
// checks that exactly the announced bytes were consumed.
class PartReader {
public:
  // Building the reader consumes the part's header, so it has to come before the first field read
  // of a streamer's reading branch. The start and count it stores are what finish() later compares
  // with the read position.
  PartReader(TBuffer& b, TClass const* cl) : b_(b), cl_(cl) { version_ = b.ReadVersion(&start_, &count_, cl); }
  Version_t version() const { return version_; }
  // Sets a lower bound only. A version newer than this code knows is let through here, and any
  // fields it has added show up in finish() as bytes left over.
  void requireAtLeast(Version_t oldest) const {
    if (version_ < oldest)
      throw RootIOError(std::string(cl_->GetName()) + " class version " + std::to_string(version_) +
                        " is not supported (oldest readable: " + std::to_string(oldest) + ")");
  }
  // Goes after the last read of the part. Base and member parts carry headers of their own and are
  // checked by their own readers, so this one covers them together with the fields around them.
  void finish() { b_.CheckByteCount(start_, count_, cl_); }

private:
  TBuffer& b_;
  TClass const* cl_;
  UInt_t start_ = 0;
  UInt_t count_ = 0;
  Version_t version_ = 0;
};

// Reads an i32 count and that many doubles into `values`.
void readDoubles(TBuffer& b, std::vector<double>& values) { b.ReadArray(values); }

// The count is stored as an i32 in front of the values, hence the narrowing: the vector must not
// hold more than 2147483647 elements.
void writeDoubles(TBuffer& b, std::vector<double> const& values) {
  b.WriteArray(values.data(), static_cast<Int_t>(values.size()));
}

// A pointer member read into an owned object (null stays null).
void readOwnedObject(TBuffer& b, std::unique_ptr<TObject>& target) { target.reset(b.ReadObject()); }

}  // namespace

// --- attributes ------------------------------------------------------------------

char const* TAttLine::Class_Name() { return "TAttLine"; }

// The pattern of the streamers below. Reading is bracketed by a PartReader; writing reserves room
// for the byte count in WriteVersion, streams the fields, and lets SetByteCount fill in the length
// at the remembered position. Field order and types are the file format, so both branches and
// attLineLayout() must change together.
void TAttLine::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    PartReader part(b, Class());
    b >> fLineColor >> fLineStyle >> fLineWidth;
    part.finish();
  } else {
    const UInt_t pos = b.WriteVersion(Class(), kTRUE);
    b << fLineColor << fLineStyle << fLineWidth;
    b.SetByteCount(pos);
  }
}

char const* TAttFill::Class_Name() { return "TAttFill"; }

// Must agree with attFillLayout(): colour, then style, both 16-bit.
void TAttFill::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    PartReader part(b, Class());
    b >> fFillColor >> fFillStyle;
    part.finish();
  } else {
    const UInt_t pos = b.WriteVersion(Class(), kTRUE);
    b << fFillColor << fFillStyle;
    b.SetByteCount(pos);
  }
}

char const* TAttMarker::Class_Name() { return "TAttMarker"; }

// The size is a 32-bit float after two 16-bit integers, so the fields take 2 + 2 + 4 = 8 bytes
// behind the version, as attMarkerLayout() declares.
void TAttMarker::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    PartReader part(b, Class());
    b >> fMarkerColor >> fMarkerStyle >> fMarkerSize;
    part.finish();
  } else {
    const UInt_t pos = b.WriteVersion(Class(), kTRUE);
    b << fMarkerColor << fMarkerStyle << fMarkerSize;
    b.SetByteCount(pos);
  }
}

char const* TAttAxis::Class_Name() { return "TAttAxis"; }

void TAttAxis::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    PartReader part(b, Class());
    // The eleven fields below are read unconditionally, with no branch for an older layout, so an
    // earlier version is refused before any of them is touched.
    part.requireAtLeast(4);
    b >> fNdivisions >> fAxisColor >> fLabelColor >> fLabelFont >> fLabelOffset >> fLabelSize >> fTickLength >>
        fTitleOffset >> fTitleSize >> fTitleColor >> fTitleFont;
    part.finish();
  } else {
    // The writing order repeats the reading order above and that of attAxisLayout(); swapping two
    // fields of equal width would pass the byte count check and still mix up their values.
    const UInt_t pos = b.WriteVersion(Class(), kTRUE);
    b << fNdivisions << fAxisColor << fLabelColor << fLabelFont << fLabelOffset << fLabelSize << fTickLength
      << fTitleOffset << fTitleSize << fTitleColor << fTitleFont;
    b.SetByteCount(pos);
  }
}

// --- axis ------------------------------------------------------------------------

char const* TAxis::Class_Name() { return "TAxis"; }

void TAxis::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    PartReader part(b, Class());
    // Nothing below adapts to a version under 9; the one difference handled is fModLabs, which is
    // read from version 10 on.
    part.requireAtLeast(9);
    // Base parts come first, in the order axisLayout() lists them, each with its own version
    // header.
    TNamed::Streamer(b);
    TAttAxis::Streamer(b);
    b >> fNbins >> fXmin >> fXmax;
    // An empty array means bins of equal width between fXmin and fXmax; otherwise it holds the
    // edges of the bins.
    readDoubles(b, fXbins);
    b >> fFirst >> fLast >> fBits2 >> fTimeDisplay;
    b.ReadTString(fTimeFormat);
    readOwnedObject(b, fLabels);
    // A version 9 axis ends after fLabels. Reading another object there would run into whatever
    // follows the axis in the buffer.
    if (part.version() >= 10) readOwnedObject(b, fModLabs);
    // Called once both lists are in place, since either of them may have been replaced by the
    // reads above.
    AdoptLabelLists();
    part.finish();
    // An axis of 100 bins needs either no edges or exactly 101. Testing fNbins < 1 first keeps a
    // negative count out of the cast, and widening before adding 1 keeps the largest Int_t from
    // overflowing. CheckReadLayout relies on this when it multiplies bin counts.
    if (fNbins < 1 || (!fXbins.empty() && fXbins.size() != static_cast<std::size_t>(fNbins) + 1))
      throw RootIOError(std::string("axis '") + GetName() + "' has " + std::to_string(fNbins) + " bins and " +
                        std::to_string(fXbins.size()) + " bin edges");
  } else {
    // Both label lists are written without a condition, so the class version written here has to
    // be at least 10 for the reading branch to pick up the second one.
    const UInt_t pos = b.WriteVersion(Class(), kTRUE);
    TNamed::Streamer(b);
    TAttAxis::Streamer(b);
    b << fNbins << fXmin << fXmax;
    writeDoubles(b, fXbins);
    b << fFirst << fLast << fBits2 << fTimeDisplay;
    b.WriteTString(fTimeFormat);
    b.WriteObject(fLabels.get());
    b.WriteObject(fModLabs.get());
    b.SetByteCount(pos);
  }
}

// --- TH1 ---------------------------------------------------------------------------

char const* TH1::Class_Name() { return "TH1"; }

// Streams what all histograms share, without the bin contents, which belong to the concrete class
// and follow this part. That is why the cell counts cannot be checked here and CheckReadLayout
// runs later, from the concrete streamers.
void TH1::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    PartReader part(b, Class());
    // 6: ROOT 5 up to 5.2x; 7 adds fBinStatErrOpt, 8 fStatOverflows.
    part.requireAtLeast(6);
    TNamed::Streamer(b);
    TAttLine::Streamer(b);
    TAttFill::Streamer(b);
    TAttMarker::Streamer(b);
    b >> fNcells;
    // The axes are members held by value, so they are streamed in place, with a version header but
    // no class tag. All three are present even in a one-dimensional histogram.
    fXaxis.Streamer(b);
    fYaxis.Streamer(b);
    fZaxis.Streamer(b);
    b >> fBarOffset >> fBarWidth >> fEntries >> fTsumw >> fTsumw2 >> fTsumwx >> fTsumwx2 >> fMaximum >> fMinimum >>
        fNormFactor;
    readDoubles(b, fContour);
    readDoubles(b, fSumw2);
    b.ReadTString(fOption);
    {
      // Fit functions are not kept: skip the inline list whole.
      UInt_t start = 0, count = 0;
      // The list's own header gives its start and length, which is enough to jump over it without
      // knowing the classes of the functions inside.
      b.ReadVersion(&start, &count, TList::Class());
      b.SkipTo(start, count);
    }
    // Entries still waiting in the fill buffer are not kept either.
    Int_t bufferSize = 0;
    // A variable-length array is preceded by one byte saying whether it is present. With the byte
    // at 0 no doubles follow, whatever bufferSize says.
    UChar_t hasBuffer = 0;
    b >> bufferSize >> hasBuffer;
    if (hasBuffer && bufferSize > 0) {
      // The count comes from the file, so it is checked before it sizes the vector; 2147483647
      // entries would otherwise ask for about 16 GiB.
      b.CheckCount(bufferSize, sizeof(double), "TH1::fBuffer");
      std::vector<double> discarded(static_cast<std::size_t>(bufferSize));
      // The values are dropped, but they still have to be consumed: the two options below come
      // directly behind them.
      b.ReadFastArray(discarded.data(), bufferSize);
    }
    // Version 6 has no such field, so its histograms get kNormal. The default passes the range
    // check too, which lets one path serve old and new files.
    Int_t errorOption = kNormal;
    if (part.version() >= 7) b >> errorOption;
    // Compared as a plain integer, before the cast, so that fBinStatErrOpt is not given a value
    // outside kNormal to kPoisson2.
    if (errorOption < kNormal || errorOption > kPoisson2)
      throw RootIOError("histogram '" + fName + "': invalid fBinStatErrOpt " + std::to_string(errorOption));
    fBinStatErrOpt = static_cast<EBinErrorOpt>(errorOption);
    // Versions 6 and 7 lack this field and get kNeutral, the upper end of the accepted range.
    Int_t statOverflows = kNeutral;
    if (part.version() >= 8) b >> statOverflows;
    if (statOverflows < kIgnore || statOverflows > kNeutral)
      throw RootIOError("histogram '" + fName + "': invalid fStatOverflows " + std::to_string(statOverflows));
    fStatOverflows = static_cast<EStatOverflows>(statOverflows);
    part.finish();
  } else {
    const UInt_t pos = b.WriteVersion(Class(), kTRUE);
    TNamed::Streamer(b);
    TAttLine::Streamer(b);
    TAttFill::Streamer(b);
    TAttMarker::Streamer(b);
    b << fNcells;
    fXaxis.Streamer(b);
    fYaxis.Streamer(b);
    fZaxis.Streamer(b);
    b << fBarOffset << fBarWidth << fEntries << fTsumw << fTsumw2 << fTsumwx << fTsumwx2 << fMaximum << fMinimum
      << fNormFactor;
    writeDoubles(b, fContour);
    writeDoubles(b, fSumw2);
    b.WriteTString(fOption);
    // An empty list still has to be written: the layout declares fFunctions as an object streamed
    // in place, and the reading branch expects a list header at this point.
    TList functions;  // always empty: functions are not kept
    functions.Streamer(b);
    // The two widths matter: a 4-byte count and a 1-byte flag. On reading, the flag of 0 makes the
    // branch above skip the array.
    b << Int_t{0} << UChar_t{0};  // fBufferSize, then the null fBuffer
    // Enums are stored as 32-bit integers. Both are written unconditionally, so the version
    // written above must be at least 8.
    b << static_cast<Int_t>(fBinStatErrOpt) << static_cast<Int_t>(fStatOverflows);
    b.SetByteCount(pos);
  }
}

// Checks that axes, fNcells, contents and squared weights describe the same number of cells, so
// that a cell index derived from the axes stays inside the arrays. It runs after the contents have
// been read and throws on the first mismatch.
void TH1::CheckReadLayout(Int_t nContents) const {
  // In 64 bits: bin counts come from the file and may be anything.
  Long64_t expected = Long64_t{fXaxis.GetNbins()} + 2;
  // Each axis adds an underflow and an overflow bin: 100 bins in one dimension give 102 cells, 10
  // by 5 bins give 12 * 7 = 84. Axes beyond fDimension are read from the file but do not count.
  if (fDimension > 1) expected *= Long64_t{fYaxis.GetNbins()} + 2;
  if (fDimension > 2) expected *= Long64_t{fZaxis.GetNbins()} + 2;
  auto fail = [&](std::string const& what) {
    throw RootIOError(std::string(ClassName()) + " '" + fName + "': " + what);
  };
  // Comes first because the checks after it compare with fNcells. As fNcells is an Int_t, a
  // product too large for 32 bits cannot match and is refused here.
  if (fNcells != expected)
    fail("fNcells is " + std::to_string(fNcells) + " but the axes give " + std::to_string(expected));
  if (nContents != fNcells) fail(std::to_string(nContents) + " bin contents for " + std::to_string(fNcells) + " cells");
  // An empty fSumw2 is valid and means that no squared weights are stored; if there are any, there
  // must be one per cell.
  if (!fSumw2.empty() && static_cast<Int_t>(fSumw2.size()) != fNcells)
    fail(std::to_string(fSumw2.size()) + " squared weights for " + std::to_string(fNcells) + " cells");
}

// --- TH2 ---------------------------------------------------------------------------

char const* TH2::Class_Name() { return "TH2"; }

void TH2::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    PartReader part(b, Class());
    part.requireAtLeast(4);
    // Reads the whole TH1 part, including its header and byte count check, and leaves the buffer
    // at the first field of TH2. The TH2 byte count spans both.
    TH1::Streamer(b);
    b >> fScalefactor >> fTsumwy >> fTsumwy2 >> fTsumwxy;
    part.finish();
  } else {
    const UInt_t pos = b.WriteVersion(Class(), kTRUE);
    TH1::Streamer(b);
    b << fScalefactor << fTsumwy << fTsumwy2 << fTsumwxy;
    b.SetByteCount(pos);
  }
}

// --- concrete histograms ------------------------------------------------------------

namespace {
// TH1D, TH1F, ... and TH2D, TH2F, ...: the base part, then the TArray base
// (count + contents).
template <class Hist, class Base, class Cell>
void streamCellHistogram(Hist& h, std::vector<Cell>& contents, TBuffer& b) {
  // Hist is the class whose version goes into the header, Base the class whose streamer handles
  // the shared part, and Cell is deduced from the contents vector, which fixes the width of a
  // stored cell.
  if (b.IsReading()) {
    PartReader part(b, Hist::Class());
    part.requireAtLeast(1);
    // The qualified name turns off virtual dispatch. A plain h.Streamer(b) would call the concrete
    // class's streamer, which calls this function again without end.
    h.Base::Streamer(b);
    // The array has no version header of its own: the count follows the base part at once, and
    // finish() covers both.
    b.ReadArray(contents);
    part.finish();
  } else {
    const UInt_t pos = b.WriteVersion(Hist::Class(), kTRUE);
    h.Base::Streamer(b);
    b.WriteArray(contents.data(), static_cast<Int_t>(contents.size()));
    b.SetByteCount(pos);
  }
}
}  // namespace

char const* TH1D::Class_Name() { return "TH1D"; }

void TH1D::Streamer(TBuffer& b) {
  streamCellHistogram<TH1D, TH1>(*this, fArray, b);
  // Runs after reading only, when base part and contents are both there. If it throws, the object
  // keeps the values read so far, so the caller should discard it.
  if (b.IsReading()) CheckReadLayout(GetSize());
}

char const* TH2D::Class_Name() { return "TH2D"; }

void TH2D::Streamer(TBuffer& b) {
  streamCellHistogram<TH2D, TH2>(*this, fArray, b);
  if (b.IsReading()) CheckReadLayout(GetSize());
}

// Expects the class to have a vector named fArray and a GetSize(). The stringised class name is
// what Class_Name() returns, so it is also the name under which the class must be registered
// below.
#define PELLIX_CELL_HISTOGRAM_STREAMER(Name, Base)     \
  char const* Name::Class_Name() { return #Name; }     \
  void Name::Streamer(TBuffer& b) {                    \
    streamCellHistogram<Name, Base>(*this, fArray, b); \
    if (b.IsReading()) CheckReadLayout(GetSize());     \
  }

PELLIX_CELL_HISTOGRAM_STREAMER(TH1F, TH1)
PELLIX_CELL_HISTOGRAM_STREAMER(TH1I, TH1)
PELLIX_CELL_HISTOGRAM_STREAMER(TH1S, TH1)
PELLIX_CELL_HISTOGRAM_STREAMER(TH1C, TH1)
PELLIX_CELL_HISTOGRAM_STREAMER(TH2F, TH2)
PELLIX_CELL_HISTOGRAM_STREAMER(TH2I, TH2)

#undef PELLIX_CELL_HISTOGRAM_STREAMER

// --- registration -------------------------------------------------------------------

namespace {

// The layouts ROOT writes into StreamerInfo records for these classes.
std::vector<rootio::ElementSpec> attLineLayout() {
  // A reader decodes the bytes by this list alone, so order and types must mirror
  // TAttLine::Streamer. The same holds for each layout below and its streamer.
  return {basic("fLineColor", rootio::kShort, "Line color"), basic("fLineStyle", rootio::kShort, "Line style"),
          basic("fLineWidth", rootio::kShort, "Line width")};
}

std::vector<rootio::ElementSpec> attFillLayout() {
  return {basic("fFillColor", rootio::kShort, "Fill area color"),
          basic("fFillStyle", rootio::kShort, "Fill area style")};
}

std::vector<rootio::ElementSpec> attMarkerLayout() {
  return {basic("fMarkerColor", rootio::kShort, "Marker color"), basic("fMarkerStyle", rootio::kShort, "Marker style"),
          basic("fMarkerSize", rootio::kFloat, "Marker size")};
}

std::vector<rootio::ElementSpec> attAxisLayout() {
  // The order is the one in TAttAxis::Streamer, where colour and font of the title come last,
  // unlike those of the labels, which come before offset and size.
  return {basic("fNdivisions", rootio::kInt, "Number of divisions(10000*n3 + 100*n2 + n1)"),
          basic("fAxisColor", rootio::kShort, "Color of the line axis"),
          basic("fLabelColor", rootio::kShort, "Color of labels"),
          basic("fLabelFont", rootio::kShort, "Font for labels"),
          basic("fLabelOffset", rootio::kFloat, "Offset of labels"),
          basic("fLabelSize", rootio::kFloat, "Size of labels"),
          basic("fTickLength", rootio::kFloat, "Length of tick marks"),
          basic("fTitleOffset", rootio::kFloat, "Offset of axis title"),
          basic("fTitleSize", rootio::kFloat, "Size of axis title"),
          basic("fTitleColor", rootio::kShort, "Color of axis title"),
          basic("fTitleFont", rootio::kShort, "Font for axis title")};
}

std::vector<rootio::ElementSpec> axisLayout() {
  // fXbins is declared as an embedded object, matching the bare count and values that writeDoubles
  // puts out. The two label lists are pointers that may be null (false), matching WriteObject,
  // which records the class or a null.
  return {base("TNamed", "The basis for a named object (name, title)"),
          base("TAttAxis", "Axis attributes"),
          basic("fNbins", rootio::kInt, "Number of bins"),
          basic("fXmin", rootio::kDouble, "low edge of first bin"),
          basic("fXmax", rootio::kDouble, "upper edge of last bin"),
          objectAny("fXbins", "TArrayD", 24, "Bin edges array in X"),
          basic("fFirst", rootio::kInt, "First bin to display"),
          basic("fLast", rootio::kInt, "Last bin to display"),
          basic("fBits2", rootio::kUShort, "Second bit status word"),
          basic("fTimeDisplay", rootio::kBool, "On/off displaying time values instead of numerics"),
          tstring("fTimeFormat", "Date&time format, ex: 09/12/99 12:34:00"),
          objectPointer("fLabels", "THashList*", false, "List of labels"),
          objectPointer("fModLabs", "TList*", false, "List of modified labels")};
}

std::vector<rootio::ElementSpec> th1Layout() {
  // fFunctions differs from the label lists: the true flag and the leading "->" in its title mark
  // a pointer that is never null and is streamed in place, as the streamer does with its empty
  // list. fBufferSize has to stand before fBuffer, because a reader needs the counter before it
  // reaches the array.
  return {base("TNamed", "The basis for a named object (name, title)"),
          base("TAttLine", "Line attributes"),
          base("TAttFill", "Fill area attributes"),
          base("TAttMarker", "Marker attributes"),
          basic("fNcells", rootio::kInt, "Number of bins(1D), cells (2D) +U/Overflows"),
          object("fXaxis", "TAxis", 216, "X axis descriptor"),
          object("fYaxis", "TAxis", 216, "Y axis descriptor"),
          object("fZaxis", "TAxis", 216, "Z axis descriptor"),
          basic("fBarOffset", rootio::kShort, "(1000*offset) for bar charts or legos"),
          basic("fBarWidth", rootio::kShort, "(1000*width) for bar charts or legos"),
          basic("fEntries", rootio::kDouble, "Number of entries"),
          basic("fTsumw", rootio::kDouble, "Total Sum of weights"),
          basic("fTsumw2", rootio::kDouble, "Total Sum of squares of weights"),
          basic("fTsumwx", rootio::kDouble, "Total Sum of weight*X"),
          basic("fTsumwx2", rootio::kDouble, "Total Sum of weight*X*X"),
          basic("fMaximum", rootio::kDouble, "Maximum value for plotting"),
          basic("fMinimum", rootio::kDouble, "Minimum value for plotting"),
          basic("fNormFactor", rootio::kDouble, "Normalization factor"),
          objectAny("fContour", "TArrayD", 24, "Array to display contour levels"),
          objectAny("fSumw2", "TArrayD", 24, "Array of sum of squares of weights"),
          tstring("fOption", "Histogram options"),
          objectPointer("fFunctions", "TList*", true, "->Pointer to list of functions (fits and user)"),
          basic("fBufferSize", rootio::kCounter, "fBuffer size"),
          basicPointer("fBuffer", rootio::kDouble, "fBufferSize", "TH1", 8, "[fBufferSize] entry buffer"),
          enumeration("fBinStatErrOpt", "TH1::EBinErrorOpt", "Option for bin statistical errors"),
          enumeration("fStatOverflows", "TH1::EStatOverflows", "Per object flag to use under/overflows in statistics")};
}

std::vector<rootio::ElementSpec> th2Layout() {
  // TH1 is a single base element here; its own fields are described by th1Layout() and are not
  // repeated.
  return {base("TH1", "1-Dim histogram base class"), basic("fScalefactor", rootio::kDouble, "Scale factor"),
          basic("fTsumwy", rootio::kDouble, "Total Sum of weight*Y"),
          basic("fTsumwy2", rootio::kDouble, "Total Sum of weight*Y*Y"),
          basic("fTsumwxy", rootio::kDouble, "Total Sum of weight*X*Y")};
}

// The arguments after the name are the version and checksum of the base class, which the
// StreamerInfo element carries along with its title.
rootio::ElementSpec arrayDBase() { return base("TArrayD", 1, 0x7139EF34, "Array of doubles"); }

// Histograms merge with their (virtual) Merge and attach to the directory
// they are read from, like ROOT's.
template <class Hist>
void addHistogramHooks(rootio::ClassRegistrar<Hist>& registrar) {
  // Both hooks take the concrete type and forward to the histogram's own methods, so the code that
  // merges or reads objects needs no knowledge of Hist.
  registrar.merge([](Hist& h, TCollection* list) { return h.Merge(list); });
  registrar.directoryAutoAdd([](Hist& h, TDirectory* dir) { h.DirectoryAutoAdd(dir); });
}

// The array bases of the other cell types. Checksum 0 (unknown), as ROOT 5
// wrote every base checksum, for those not seen in a file.
rootio::ElementSpec arrayBase(char const* name, UInt_t checksum, char const* title) {
  return base(name, 1, checksum, title);
}

// The base element has to go in front of the array element, the order in which streamCellHistogram
// writes the two parts.
template <class Hist>
void registerCellHistogram(char const* name, char const* title, Version_t version, rootio::ElementSpec histBase,
                           rootio::ElementSpec array) {
  rootio::ClassRegistrar<Hist> registrar(name, title, version);
  registrar.elements({std::move(histBase), std::move(array)});
  addHistogramHooks(registrar);
}

// Exists for its constructor, which registers the classes one after another. The attribute
// classes, the axis, TH1 and TH2 get a layout only; the merge and directory hooks go to the
// concrete histograms.
struct HistogramClasses {
  HistogramClasses() {
    rootio::ClassRegistrar<TAttLine>("TAttLine", "Line attributes", rootio::versions::kTAttLine)
        .elements(attLineLayout());
    rootio::ClassRegistrar<TAttFill>("TAttFill", "Fill area attributes", rootio::versions::kTAttFill)
        .elements(attFillLayout());
    rootio::ClassRegistrar<TAttMarker>("TAttMarker", "Marker attributes", rootio::versions::kTAttMarker)
        .elements(attMarkerLayout());
    rootio::ClassRegistrar<TAttAxis>("TAttAxis", "Axis attributes", rootio::versions::kTAttAxis)
        .elements(attAxisLayout());
    rootio::ClassRegistrar<TAxis>("TAxis", "Axis class", rootio::versions::kTAxis).elements(axisLayout());
    rootio::ClassRegistrar<TH1>("TH1", "1-Dim histogram base class", rootio::versions::kTH1).elements(th1Layout());
    rootio::ClassRegistrar<TH2>("TH2", "2-Dim histogram base class", rootio::versions::kTH2).elements(th2Layout());
    rootio::ClassRegistrar<TH1D> th1d("TH1D", "1-Dim histograms (one double per channel)", rootio::versions::kTH1D);
    th1d.elements({base("TH1", "1-Dim histogram base class"), arrayDBase()});
    addHistogramHooks(th1d);
    rootio::ClassRegistrar<TH2D> th2d("TH2D", "2-Dim histograms (one double per channel)", rootio::versions::kTH2D);
    th2d.elements({base("TH2", "2-Dim histogram base class"), arrayDBase()});
    addHistogramHooks(th2d);
    // Functions rather than shared objects, because registerCellHistogram takes its elements by
    // value and moves them on, so each call gets a fresh one.
    auto const th1Base = [] { return base("TH1", "1-Dim histogram base class"); };
    auto const th2Base = [] { return base("TH2", "2-Dim histogram base class"); };
    auto const floats = [] { return arrayBase("TArrayF", 0x5A0BF6F1, "Array of floats"); };
    auto const ints = [] { return arrayBase("TArrayI", 0, "Array of ints"); };
    registerCellHistogram<TH1F>("TH1F", "1-Dim histograms (one float per channel)", rootio::versions::kTH1F, th1Base(),
                                floats());
    registerCellHistogram<TH1I>("TH1I", "1-Dim histograms (one 32 bits integer per channel)", rootio::versions::kTH1I,
                                th1Base(), ints());
    registerCellHistogram<TH1S>("TH1S", "1-Dim histograms (one short per channel)", rootio::versions::kTH1S, th1Base(),
                                arrayBase("TArrayS", 0, "Array of shorts"));
    registerCellHistogram<TH1C>("TH1C", "1-Dim histograms (one char per channel)", rootio::versions::kTH1C, th1Base(),
                                arrayBase("TArrayC", 0, "Array of chars"));
    registerCellHistogram<TH2F>("TH2F", "2-Dim histograms (one float per channel)", rootio::versions::kTH2F, th2Base(),
                                floats());
    registerCellHistogram<TH2I>("TH2I", "2-Dim histograms (one 32 bits integer per channel)", rootio::versions::kTH2I,
                                th2Base(), ints());
  }
};

// Nothing refers to this object by name. Its construction during static initialisation is what
// makes the classes known, before main() when the code is linked into the program.
const HistogramClasses registerHistogramClasses;

}  // namespace
