#pragma once
#include <memory>
#include <string>

#include "physics/interface/expr/AccessorTable.h"

// Numeric function of a record from an expression such as
// "(pt > 30) * 1 + filter(\"hlt*Iso*\") * 2", compiled at construction.
// Booleans count as 1 and 0. An empty expression does not parse.
template <class T>
class StringObjectFunction {
public:
  explicit StringObjectFunction(std::string const& expression, bool lazy = false)
      : tree_(pellix::expr::compile(expression, pellix::expr::accessorsFor<T>(), false)) {
    static_cast<void>(lazy);
  }

  double operator()(T const& t) const { return tree_->eval(&t); }

private:
  std::shared_ptr<pellix::expr::Node const> tree_;
};
