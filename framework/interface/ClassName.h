#pragma once
// The class name of a product type as it appears in branch descriptions,
// output commands and the output file ("pellix::FlatTable",
// "std::basic_string<char,std::char_traits<char> >", "std::vector<float>").
//
// Plain classes get their demangled name. Templated product types spell
// their arguments through ClassName again; a library whose template product
// needs a different spelling specialises edm::ClassName, e.g.
//   template <class T> struct edm::ClassName<my::Box<T>> {
//     static std::string name() { return edm::templateClassName("my::Box", {edm::ClassName<T>::name()}); }
//   };

#include <string>
#include <typeinfo>
#include <vector>

namespace edm {

namespace detail {
std::string demangledName(std::type_info const& type);
}

// "name<a,b>" with ROOT's spacing: a closing bracket after another gets a blank.
std::string templateClassName(std::string const& name, std::vector<std::string> const& arguments);

template <class T>
struct ClassName {
  static std::string name() { return detail::demangledName(typeid(T)); }
};

template <>
struct ClassName<std::string> {
  static std::string name() { return "std::basic_string<char,std::char_traits<char> >"; }
};

template <class T>
struct ClassName<std::vector<T>> {
  static std::string name() { return templateClassName("std::vector", {ClassName<T>::name()}); }
};

// The class name with namespaces and template brackets folded into one
// word, as output commands match it: "pellix::FlatTable" -> "pellixFlatTable",
// "std::basic_string<...>" -> "String", "std::vector<float>" -> "floats",
// "edm::ValueMap<float>" -> "floatedmValueMap", "unsigned int" -> "uint".
std::string friendlyClassName(std::string const& className);

}  // namespace edm
