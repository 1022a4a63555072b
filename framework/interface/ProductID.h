#pragma once
// Identifies one product of an event (or run, luminosity block) for the whole
// job: the index of the process that made it in the process history and the
// index of the product within that process's products, both from 1.

#include <compare>
#include <cstdint>
#include <functional>
#include <ostream>

namespace edm {

using ProcessIndex = std::uint16_t;
using ProductIndex = std::uint16_t;

class ProductID {
public:
  ProductID() = default;
  ProductID(ProcessIndex process, ProductIndex product) : process_(process), product_(product) {}

  bool isValid() const noexcept { return product_ != 0; }
  ProcessIndex processIndex() const noexcept { return process_; }
  ProductIndex productIndex() const noexcept { return product_; }

  friend auto operator<=>(ProductID const&, ProductID const&) = default;

private:
  ProcessIndex process_ = 0;
  ProductIndex product_ = 0;
};

// "1:3"
std::ostream& operator<<(std::ostream& out, ProductID const& id);

}  // namespace edm

template <>
struct std::hash<edm::ProductID> {
  std::size_t operator()(edm::ProductID const& id) const noexcept {
    return (std::size_t{id.processIndex()} << 16) | id.productIndex();
  }
};
