#pragma once
// TCollection: an ordered collection of TObject pointers (null slots allowed
// in TObjArray), optionally owning its elements. TIter and range-for walk the
// non-null elements in order.

#include "ClassVersions.h"
#include "TObject.h"

#include <functional>
#include <string>
#include <vector>

class TCollection;

// Forward iterator over a collection's non-null elements.
class TIter {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = TObject*;
  using difference_type = std::ptrdiff_t;
  using pointer = TObject**;
  using reference = TObject*;

  TIter() = default;
  explicit TIter(const TCollection* collection, Bool_t dir = kTRUE);
  // ROOT style: `TIter next(list); while (TObject* o = next()) ...`
  TObject* operator()() { return Next(); }
  TObject* Next();
  void Reset();

  // Range-for / standard iterator use.
  TObject* operator*() const;
  TIter& operator++();
  TIter operator++(int);
  bool operator==(const TIter& other) const;
  bool operator!=(const TIter& other) const { return !(*this == other); }

  static TIter End(const TCollection* collection);

private:
  friend class TCollection;
  void skipNulls();
  const TCollection* collection_ = nullptr;
  std::size_t index_ = 0;   // next element for Next(); current for operator*
  bool started_ = false;
};

class TCollection : public TObject {
public:
  TCollection() = default;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  ~TCollection() override;

  static TClass* Class();
  static Version_t Class_Version() { return rootio::versions::kTCollection; }
  TClass* IsA() const override;

  const char* GetName() const override { return fName.c_str(); }
  void SetName(const char* name) { fName = name ? name : ""; }

  virtual void Add(TObject* obj) { AddLast(obj); }
  virtual void AddLast(TObject* obj);
  // Removes the first slot holding obj; returns it (null if absent).
  virtual TObject* Remove(TObject* obj);
  // Removes all elements (deleting them when the collection owns them).
  void Clear(Option_t* option = "") override;
  // Removes and deletes all elements.
  virtual void Delete(Option_t* option = "");

  // Number of non-null elements.
  Int_t GetEntries() const;
  Int_t GetSize() const { return static_cast<Int_t>(fObjects.size()); }
  Bool_t IsEmpty() const { return GetEntries() == 0; }
  // Element at a slot (null when out of range).
  TObject* At(Int_t index) const;
  TObject* First() const;
  TObject* Last() const;
  Int_t IndexOf(const TObject* obj) const;
  // First element with this name (GetName), or null.
  virtual TObject* FindObject(const char* name) const;
  TObject* FindObject(const TObject* obj) const;
  Bool_t Contains(const TObject* obj) const { return IndexOf(obj) >= 0; }

  Bool_t IsOwner() const { return fOwner; }
  void SetOwner(Bool_t owner = kTRUE) { fOwner = owner; }

  // Elements the last read from a buffer created (back references to objects
  // read before are not among them). A collection read from a file does not
  // own its elements: whoever reads it takes these over or frees them.
  const std::vector<TObject*>& FreshlyRead() const { return fFreshlyRead; }
  // Takes the freshly read elements out of the collection and deletes them.
  void DeleteFreshlyRead();

  TIter begin() const;
  TIter end() const { return TIter::End(this); }

protected:
  friend class TIter;
  // The write half of a streamed collection: version of `cl`, TObject, name
  // and `size`, then what writeElements adds, then the byte count.
  void WriteCollection(TBuffer& b, TClass* cl, Int_t size, const std::function<void()>& writeElements);

  std::string fName;
  std::vector<TObject*> fObjects;
  Bool_t fOwner = kFALSE;
  std::vector<TObject*> fFreshlyRead;
};
