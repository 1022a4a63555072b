#pragma once
// Pieces of the tree and branch records that are not objects of their own.

#include <initializer_list>
#include <vector>

class TBuffer;
class TCollection;

namespace rootio {

// ROOT::TIOFeatures with no feature set (version 0 + checksum, one byte);
// reading skips whatever it holds.
void streamIOFeatures(TBuffer& b);

// Frees the elements a tree or branch record read fresh into its collections
// when a later part of the record fails; once kept, the record owns them.
class FreshElementsGuard {
public:
  explicit FreshElementsGuard(std::initializer_list<TCollection*> collections) : collections_(collections) {}
  FreshElementsGuard(FreshElementsGuard const&) = delete;
  FreshElementsGuard& operator=(FreshElementsGuard const&) = delete;
  ~FreshElementsGuard();
  void keep() { kept_ = true; }

private:
  std::vector<TCollection*> collections_;
  bool kept_ = false;
};

// True when every element of the collection was read fresh, none of them a
// back reference to an object some other record already holds.
bool allFreshlyRead(TCollection const& collection);

}  // namespace rootio
