/*
 * Stores a varying number of objects per bunch crossing in one contiguous vector. The offsets mark
 * where each crossing's group begins, and the accessors take their bounds from them. push_back()
 * updates both vectors together, and its insertion can invalidate iterators and references into
 * any crossing.
 */
#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

// Objects of consecutive bunch crossings [firstBX, lastBX], kept in one
// vector grouped by crossing; bunch crossing 0 is the triggering one.
template <class T>
class BXVector {
public:
  using const_iterator = typename std::vector<T>::const_iterator;

  // [-2, 2] has 5 crossings and so 6 offsets, all 0 while empty.
  explicit BXVector(int firstBX = 0, int lastBX = 0)
      : firstBX_(firstBX), lastBX_(lastBX), offsets_(static_cast<std::size_t>(lastBX - firstBX + 2), 0) {
    if (lastBX < firstBX) throw std::invalid_argument("BXVector: last bunch crossing before the first");
  }

  int getFirstBX() const { return firstBX_; }
  int getLastBX() const { return lastBX_; }
  bool isEmpty(int bx) const { return size(bx) == 0; }
  std::size_t size(int bx) const { return inRange(bx) ? offsets_[slot(bx) + 1] - offsets_[slot(bx)] : 0; }
  std::size_t size() const { return objects_.size(); }

  // An out-of-range crossing is an empty range.
  const_iterator begin(int bx) const {
    return objects_.begin() + static_cast<std::ptrdiff_t>(inRange(bx) ? offsets_[slot(bx)] : 0);
  }
  const_iterator end(int bx) const {
    return inRange(bx) ? objects_.begin() + static_cast<std::ptrdiff_t>(offsets_[slot(bx) + 1]) : begin(bx);
  }
  T const& at(int bx, std::size_t i) const {
    // size() is 0 for an out-of-range crossing, so this test also keeps slot() from yielding a bad
    // index below.
    if (i >= size(bx))
      throw std::out_of_range("BXVector: no object " + std::to_string(i) + " in bunch crossing " + std::to_string(bx));
    return objects_[offsets_[slot(bx)] + i];
  }

  void push_back(int bx, T const& object) {
    if (!inRange(bx)) throw std::out_of_range("BXVector: bunch crossing " + std::to_string(bx) + " out of range");
    // The end of the crossing's group, so objects of one crossing stay in insertion order. With
    // range [-1, 1] and offsets 0 2 3 3, adding to crossing 0 inserts at 3 and leaves 0 2 4 4.
    std::size_t const where = offsets_[slot(bx) + 1];
    objects_.insert(objects_.begin() + static_cast<std::ptrdiff_t>(where), object);
    for (std::size_t s = slot(bx) + 1; s < offsets_.size(); ++s) ++offsets_[s];
  }

private:
  bool inRange(int bx) const { return bx >= firstBX_ && bx <= lastBX_; }
  std::size_t slot(int bx) const { return static_cast<std::size_t>(bx - firstBX_); }

  int firstBX_;
  int lastBX_;
  std::vector<std::size_t> offsets_;  // start of each crossing, plus the end
  std::vector<T> objects_;
};
