#pragma once
// Joining trees of different files without unpacking their values: baskets
// copied from a tree read from one file to the end of the same branch of a
// tree being written into another.
//
//   const TBranch& x = *in.GetBranch("x");
//   TBranch* out = merged.Branch("x", nullptr, rootio::leafListOf(x).c_str());
//   rootio::BasketCopier copier;
//   for (Int_t i = 0; i < x.GetWriteBasket(); ++i) copier.copy(sourceFile, x, i, *out);
//   merged.AddClusterOfEntries(in.GetEntries());  // once every branch has them

#include "rootio/interface/Rtypes.h"

#include <string>
#include <vector>

class TBranch;
class TFile;

namespace rootio {

// The leaf list of a branch, as TTree::Branch takes it ("Jet_pt[nJet]/F").
std::string leafListOf(TBranch const& branch);

class BasketCopier {
public:
  // `verifyStored`: a basket kept as stored is first decompressed, so that
  // damaged bytes are refused instead of copied (a copy would only be found
  // unreadable when read).
  explicit BasketCopier(bool verifyStored = true) : verifyStored_(verifyStored) {}

  // Appends basket `basket` of `from`, a branch of a tree read from
  // `source`, to `to`, a branch of the same leaf list in a tree being
  // written. The stored bytes are kept when `source` compresses as the
  // output file does and the basket keys have the same length; otherwise
  // the data is expanded, its entry offsets (which count from the start of
  // the key) moved to the new key length, and compressed again. Throws
  // RootIOError naming the source file, branch, basket and its entries when
  // the record does not match what the branch's tables say of it, or (when
  // verifying) its data does not decompress to its length.
  void copy(TFile& source, TBranch const& from, Int_t basket, TBranch& to);

  Long64_t keptBaskets() const { return kept_; }
  Long64_t reencodedBaskets() const { return reencoded_; }

private:
  void copyBasket(TFile& source, TBranch const& from, Int_t basket, TBranch& to);

  std::vector<char> record_;  // reused for every basket
  std::vector<char> data_;
  bool verifyStored_;
  Long64_t kept_ = 0;
  Long64_t reencoded_ = 0;
};

}  // namespace rootio
