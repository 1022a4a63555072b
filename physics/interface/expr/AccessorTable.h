#pragma once
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "physics/interface/expr/Node.h"

// Per-record table of the names an expression may use. Each record type has
// one table, built once on first use (see accessorsFor); a derived record's
// table starts from its base's, so base accessors work on derived records.
namespace pellix::expr {

template <class T>
class AccessorTable final : public NameResolver {
public:
  // Plain accessor: fn(record) -> number or bool.
  template <class Fn>
  void add(std::string const& name, Fn fn) {
    factories_[name] = [fn](std::vector<Argument> const& args) -> NodePtr {
      if (!args.empty()) return nullptr;
      return std::make_unique<Leaf<Fn>>(fn);
    };
  }

  // Method with one constant number argument: make(number) -> fn(record).
  template <class Make>
  void addWithNumber(std::string const& name, Make make) {
    factories_[name] = [make](std::vector<Argument> const& args) -> NodePtr {
      if (args.size() != 1 || !std::holds_alternative<double>(args[0])) return nullptr;
      auto fn = make(std::get<double>(args[0]));
      return std::make_unique<Leaf<decltype(fn)>>(std::move(fn));
    };
  }

  // Method with one constant string argument: make(text) -> fn(record).
  template <class Make>
  void addWithString(std::string const& name, Make make) {
    factories_[name] = [make](std::vector<Argument> const& args) -> NodePtr {
      if (args.size() != 1 || !std::holds_alternative<std::string>(args[0])) return nullptr;
      auto fn = make(std::get<std::string>(args[0]));
      return std::make_unique<Leaf<decltype(fn)>>(std::move(fn));
    };
  }

  // Makes every accessor of a base record available on T (T's own entries,
  // added later, win over the base's).
  template <class Base>
  void inherit(AccessorTable<Base> const& base) {
    static_assert(std::is_base_of_v<Base, T>);
    for (auto const& [name, factory] : base.factories_) {
      factories_[name] = [factory](std::vector<Argument> const& args) -> NodePtr {
        NodePtr inner = factory(args);
        if (!inner) return nullptr;
        return std::make_unique<Upcast<Base>>(std::move(inner));
      };
    }
  }

  NodePtr resolve(std::string_view name, std::vector<Argument> const& args) const override {
    auto it = factories_.find(std::string(name));
    return it == factories_.end() ? nullptr : it->second(args);
  }

private:
  template <class>
  friend class AccessorTable;

  template <class Fn>
  class Leaf final : public Node {
  public:
    explicit Leaf(Fn fn) : fn_(std::move(fn)) {}
    double eval(void const* obj) const override { return static_cast<double>(fn_(*static_cast<T const*>(obj))); }

  private:
    Fn fn_;
  };

  // Hands a base-record node a correctly adjusted pointer.
  template <class Base>
  class Upcast final : public Node {
  public:
    explicit Upcast(NodePtr inner) : inner_(std::move(inner)) {}
    double eval(void const* obj) const override {
      Base const* base = static_cast<T const*>(obj);
      return inner_->eval(base);
    }

  private:
    NodePtr inner_;
  };

  std::map<std::string, std::function<NodePtr(std::vector<Argument> const&)>> factories_;
};

// The table of a record type; defined once per record in the physics library.
template <class T>
AccessorTable<T> const& accessorsFor();

}  // namespace pellix::expr
