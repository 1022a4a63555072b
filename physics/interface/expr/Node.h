#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Compiled form of a selection or function expression: a tree of nodes built
// once, evaluated per object without any text handling. Every value is a
// double; booleans are 1 and 0, and a non-zero value counts as true.
namespace pellix::expr {

class Node {
public:
  virtual ~Node() = default;
  // obj points at the record the expression was compiled for.
  virtual double eval(void const* obj) const = 0;
};

using NodePtr = std::unique_ptr<Node const>;

// A constant argument of a method call, such as type(-81) or filter("hlt*").
using Argument = std::variant<double, std::string>;

// Turns an accessor name (dotted for chained accessors, "position.Rho") and
// its constant arguments into a leaf node; null when the record has no such
// accessor or the arguments do not fit.
class NameResolver {
public:
  virtual ~NameResolver() = default;
  virtual NodePtr resolve(std::string_view name, std::vector<Argument> const& args) const = 0;
};

// Compiles an expression. An empty (or blank) expression compiles to the
// constant 1 when emptyMeansTrue is set; otherwise, and for every text that
// does not parse or names an unknown accessor, throws edm::Exception with the
// configuration code and "failed to parse \"" + text + "\"".
NodePtr compile(std::string const& text, NameResolver const& names, bool emptyMeansTrue);

}  // namespace pellix::expr
