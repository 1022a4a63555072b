#pragma once
#include <memory>
#include <string>

#include "physics/interface/expr/AccessorTable.h"

// Boolean selection on a record from an expression such as
// "pt > 20 && abs(eta) < 2.4". The text is compiled at construction; an empty
// expression selects everything. Copies share the immutable compiled tree.
template <class T>
class StringCutObjectSelector {
public:
  // lazy is accepted for configuration compatibility; the expression is
  // always compiled here, so errors surface at construction.
  explicit StringCutObjectSelector(std::string const& cut, bool lazy = false)
      : tree_(pellix::expr::compile(cut, pellix::expr::accessorsFor<T>(), true)) {
    static_cast<void>(lazy);
  }

  bool operator()(T const& t) const { return tree_->eval(&t) != 0; }

private:
  std::shared_ptr<pellix::expr::Node const> tree_;
};
