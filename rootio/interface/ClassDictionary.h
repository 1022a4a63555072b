#pragma once
// Persistence for user classes: what ROOT's ClassDef plus a generated
// dictionary provide. A class is registered at library load by a static
// rootio::ClassRegistrar; its members are described in a specialisation of
// rootio::Dictionary (a friend of every ClassDef class, so private members
// can be named):
//
//   // MyHit.h
//   class MyHit : public TNamed {
//     double fEnergy = 0;
//     std::vector<float> fSamples;
//     ClassDef(MyHit, 2)
//   };
//   // MyHit.cc
//   ClassImp(MyHit)
//   template <> struct rootio::Dictionary<MyHit> {
//     static void describe(rootio::ClassBuilder<MyHit>& b) {
//       b.base<TNamed>().member("fEnergy", &MyHit::fEnergy, "deposit [GeV]").member("fSamples", &MyHit::fSamples);
//     }
//   };
//   static const rootio::ClassRegistrar<MyHit> registerMyHit("MyHit", "a calorimeter hit");
//
// The class then has IsA, InheritsFrom and a member-wise Streamer, factory
// hooks (new, new[], delete, delete[], destruct), optional merge and
// directory auto-add hooks, and its StreamerInfo (with those of its bases,
// members and pairs) goes into every file holding one of its objects.
//
// Supported member types: bool, char, short, int, long, long long and their
// unsigned forms, float, double, std::string, std::vector, std::map and
// std::unordered_map of any supported type, std::pair elements, and
// registered classes (by value). Containers are written object-wise.
// A class without ClassDef is "foreign": version 1, written as version 0 +
// checksum, as ROOT does.

#include "ClassDescription.h"
#include "RootIOError.h"
#include "TBuffer.h"
#include "TClass.h"
#include "TObject.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rootio {

// Specialise with `static void describe(ClassBuilder<T>&)` to declare T's bases and members.
template <class T> struct Dictionary;

// Version of ROOT's STL collection headers.
constexpr Version_t kSTLCollectionVersion = versions::kSTLCollection;

template <class T, class = void> struct Codec;

namespace detail {

template <class T> constexpr EStreamerType basicCode() {
  if constexpr (std::is_same_v<T, bool>) return kBool;
  else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char>) return kChar;
  else if constexpr (std::is_same_v<T, unsigned char>) return kUChar;
  else if constexpr (std::is_same_v<T, short>) return kShort;
  else if constexpr (std::is_same_v<T, unsigned short>) return kUShort;
  else if constexpr (std::is_same_v<T, int>) return kInt;
  else if constexpr (std::is_same_v<T, unsigned int>) return kUInt;
  else if constexpr (std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) == 8) return kLong64;
  else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8) return kULong64;
  else if constexpr (std::is_same_v<T, float>) return kFloat;
  else if constexpr (std::is_same_v<T, double>) return kDouble;
  else static_assert(sizeof(T) == 0, "unsupported basic member type");
}

// "vector<" + inner + ">", with ROOT's space between closing brackets.
std::string templateName(const std::string& tmpl, const std::vector<std::string>& args);

// Registers (once) the description-only class of std::pair<A, B>.
TClass* registerPairClass(const std::string& name, std::vector<std::function<ElementSpec()>> members,
                          std::vector<TClass::MemberStreamer> streamers,
                          std::vector<std::function<std::vector<TClass*>()>> dependencies);

// Writes a container header (byte count + collection version); returns the count position.
UInt_t writeCollectionHeader(TBuffer& b);
// Reads a container header; throws on member-wise data (not supported).
void readCollectionHeader(TBuffer& b, UInt_t& start, UInt_t& bcnt, const std::string& typeName);
// Reads an element count and checks it against the bytes left.
std::size_t readCount(TBuffer& b, std::size_t minimumElementSize, const std::string& typeName);

template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsPair : std::false_type {};
template <class A, class B> struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T> struct MapKind : std::integral_constant<int, 0> {};
template <class K, class V, class C, class A>
struct MapKind<std::map<K, V, C, A>> : std::integral_constant<int, kSTLmap> {};
template <class K, class V, class H, class E, class A>
struct MapKind<std::unordered_map<K, V, H, E, A>> : std::integral_constant<int, kSTLunorderedmap> {};

template <class T>
concept OwnStreamer = requires { static_cast<void (T::*)(TBuffer&)>(&T::Streamer); } &&
                      std::is_same_v<decltype(&T::Streamer), void (T::*)(TBuffer&)>;
template <class T>
concept HasClassDef = requires { typename T::ClassDefSelf_t; } && std::is_same_v<typename T::ClassDefSelf_t, T>;
template <class T>
concept Described = requires(ClassBuilder<T>& b) { Dictionary<T>::describe(b); };

}  // namespace detail

// --- codecs: how one member type is described and streamed -----------------

// Basic values.
template <class T> struct Codec<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
  static constexpr EStreamerType code = detail::basicCode<T>();
  static std::string typeName() { return basicTypeName(code); }
  static Int_t ctype() { return code; }
  static ElementSpec element(std::string name, std::string title) {
    return elements::basic(std::move(name), code, std::move(title));
  }
  static void write(TBuffer& b, const T& v) { b << v; }
  static void read(TBuffer& b, T& v) { b >> v; }
  static void writeElement(TBuffer& b, const T& v) { b << v; }
  static void readElement(TBuffer& b, T& v) { b >> v; }
  static void dependencies(std::vector<TClass*>&) {}
  static constexpr std::size_t kMinSize = sizeof(T);
};

// std::string: as a data member with a byte count and version (as ROOT and
// the other readers expect), as a container element bare.
template <> struct Codec<std::string> {
  static std::string typeName() { return "string"; }
  static Int_t ctype() { return kObject; }
  static ElementSpec element(std::string name, std::string title) {
    return elements::stdstring(std::move(name), std::move(title));
  }
  static void write(TBuffer& b, const std::string& v) {
    UInt_t pos = detail::writeCollectionHeader(b);
    b.WriteTString(v);
    b.SetByteCount(pos);
  }
  static void read(TBuffer& b, std::string& v) {
    UInt_t start = 0, bcnt = 0;
    detail::readCollectionHeader(b, start, bcnt, "string");
    b.ReadTString(v);
    b.CheckByteCount(start, bcnt, "string");
  }
  static void writeElement(TBuffer& b, const std::string& v) { b.WriteTString(v); }
  static void readElement(TBuffer& b, std::string& v) { b.ReadTString(v); }
  static void dependencies(std::vector<TClass*>&) {}
  static constexpr std::size_t kMinSize = 1;
};

// std::pair, as an element of a container: a full object (byte count,
// version, first, second) of the registered pair class.
template <class A, class B> struct Codec<std::pair<A, B>> {
  using Pair = std::pair<A, B>;
  static std::string typeName() { return detail::templateName("pair", {Codec<A>::typeName(), Codec<B>::typeName()}); }
  static Int_t ctype() { return kObject; }
  static TClass* pairClass() {
    static TClass* const cl = detail::registerPairClass(
        typeName(),
        {[] { return Codec<A>::element("first", ""); }, [] { return Codec<B>::element("second", ""); }},
        {{[](TBuffer& b, const void* p) { Codec<A>::write(b, static_cast<const Pair*>(p)->first); },
          [](TBuffer& b, void* p) { Codec<A>::read(b, static_cast<Pair*>(p)->first); }},
         {[](TBuffer& b, const void* p) { Codec<B>::write(b, static_cast<const Pair*>(p)->second); },
          [](TBuffer& b, void* p) { Codec<B>::read(b, static_cast<Pair*>(p)->second); }}},
        {[] {
           std::vector<TClass*> d;
           Codec<A>::dependencies(d);
           Codec<B>::dependencies(d);
           return d;
         }});
    return cl;
  }
  static void writeElement(TBuffer& b, const Pair& v) { pairClass()->StreamMembers(b, const_cast<Pair*>(&v)); }
  static void readElement(TBuffer& b, Pair& v) { pairClass()->StreamMembers(b, &v); }
  static void dependencies(std::vector<TClass*>& d) { d.push_back(pairClass()); }
  static constexpr std::size_t kMinSize = 6;
};

// std::vector, object-wise: byte count, version 9, i32 n, the elements.
template <class E, class Alloc> struct Codec<std::vector<E, Alloc>> {
  using Vec = std::vector<E, Alloc>;
  static constexpr bool kBulk = std::is_arithmetic_v<E> && !std::is_same_v<E, bool>;
  static std::string typeName() { return detail::templateName("vector", {Codec<E>::typeName()}); }
  static Int_t ctype() { return kObject; }
  static ElementSpec element(std::string name, std::string title) {
    return elements::stl(std::move(name), typeName(), kSTLvector, Codec<E>::ctype(), 24, std::move(title));
  }
  static void write(TBuffer& b, const Vec& v) {
    UInt_t pos = detail::writeCollectionHeader(b);
    writeElement(b, v);
    b.SetByteCount(pos);
  }
  static void read(TBuffer& b, Vec& v) {
    UInt_t start = 0, bcnt = 0;
    detail::readCollectionHeader(b, start, bcnt, typeName());
    readElement(b, v);
    b.CheckByteCount(start, bcnt, typeName().c_str());
  }
  // Nested in a container: count and elements, no header.
  static void writeElement(TBuffer& b, const Vec& v) {
    b.WriteInt(static_cast<Int_t>(v.size()));
    if constexpr (kBulk) {
      b.WriteFastArray(v.data(), static_cast<Long64_t>(v.size()));
    } else {
      for (const auto& e : v) Codec<E>::writeElement(b, e);
    }
  }
  static void readElement(TBuffer& b, Vec& v) {
    std::size_t n = detail::readCount(b, Codec<E>::kMinSize, typeName());
    v.clear();
    v.resize(n);
    if constexpr (kBulk) {
      b.ReadFastArray(v.data(), static_cast<Long64_t>(n));
    } else if constexpr (std::is_same_v<E, bool>) {
      for (std::size_t i = 0; i < n; ++i) {
        bool x = false;
        b.ReadBool(x);
        v[i] = x;
      }
    } else {
      for (auto& e : v) Codec<E>::readElement(b, e);
    }
  }
  static void dependencies(std::vector<TClass*>& d) { Codec<E>::dependencies(d); }
  static constexpr std::size_t kMinSize = 4;
};

// std::map / std::unordered_map, object-wise: per entry the key then the value.
template <class M> struct Codec<M, std::enable_if_t<(detail::MapKind<M>::value > 0)>> {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static constexpr int kKind = detail::MapKind<M>::value;
  static std::string typeName() {
    return detail::templateName(kKind == kSTLmap ? "map" : "unordered_map", {Codec<K>::typeName(), Codec<V>::typeName()});
  }
  static Int_t ctype() { return kObject; }
  static ElementSpec element(std::string name, std::string title) {
    return elements::stl(std::move(name), typeName(), static_cast<ESTLType>(kKind), kObject, kKind == kSTLmap ? 48 : 56,
                         std::move(title));
  }
  static void write(TBuffer& b, const M& m) {
    UInt_t pos = detail::writeCollectionHeader(b);
    writeElement(b, m);
    b.SetByteCount(pos);
  }
  static void read(TBuffer& b, M& m) {
    UInt_t start = 0, bcnt = 0;
    detail::readCollectionHeader(b, start, bcnt, typeName());
    readElement(b, m);
    b.CheckByteCount(start, bcnt, typeName().c_str());
  }
  static void writeElement(TBuffer& b, const M& m) {
    b.WriteInt(static_cast<Int_t>(m.size()));
    if constexpr (kKind == kSTLmap) {
      for (const auto& [k, v] : m) {
        Codec<K>::writeElement(b, k);
        Codec<V>::writeElement(b, v);
      }
    } else {
      // Sorted, so that equal maps give equal bytes whatever their hashing history.
      std::vector<const typename M::value_type*> entries;
      entries.reserve(m.size());
      for (const auto& e : m) entries.push_back(&e);
      std::sort(entries.begin(), entries.end(), [](auto* x, auto* y) { return x->first < y->first; });
      for (const auto* e : entries) {
        Codec<K>::writeElement(b, e->first);
        Codec<V>::writeElement(b, e->second);
      }
    }
  }
  static void readElement(TBuffer& b, M& m) {
    std::size_t n = detail::readCount(b, Codec<K>::kMinSize + Codec<V>::kMinSize, typeName());
    m.clear();
    for (std::size_t i = 0; i < n; ++i) {
      K k{};
      V v{};
      Codec<K>::readElement(b, k);
      Codec<V>::readElement(b, v);
      m.insert_or_assign(std::move(k), std::move(v));
    }
  }
  static void dependencies(std::vector<TClass*>& d) { d.push_back(Codec<std::pair<const K, V>>::pairClass()); }
  static constexpr std::size_t kMinSize = 4;
};

template <class A, class B> struct Codec<std::pair<const A, B>> : Codec<std::pair<A, B>> {
  static TClass* pairClass() { return Codec<std::pair<A, B>>::pairClass(); }
};

// Registered classes, by value: their own header and members.
template <class T>
struct Codec<T, std::enable_if_t<std::is_class_v<T> && !detail::IsVector<T>::value && !detail::IsPair<T>::value &&
                                  detail::MapKind<T>::value == 0 && !std::is_same_v<T, std::string>>> {
  static TClass* cl() { return classForType(typeid(T)); }
  static std::string typeName() { return cl()->GetName(); }
  static Int_t ctype() { return kObject; }
  static ElementSpec element(std::string name, std::string title) {
    if constexpr (std::is_base_of_v<TObject, T>)
      return elements::object(std::move(name), typeName(), static_cast<Int_t>(sizeof(T)), std::move(title));
    else
      return elements::objectAny(std::move(name), typeName(), static_cast<Int_t>(sizeof(T)), std::move(title));
  }
  static void write(TBuffer& b, const T& v) { cl()->Streamer(const_cast<T*>(&v), b); }
  static void read(TBuffer& b, T& v) { cl()->Streamer(&v, b); }
  static void writeElement(TBuffer& b, const T& v) { write(b, v); }
  static void readElement(TBuffer& b, T& v) { read(b, v); }
  static void dependencies(std::vector<TClass*>& d) { d.push_back(cl()); }
  static constexpr std::size_t kMinSize = 6;
};

// --- describing a class -----------------------------------------------------

template <class T> class ClassBuilder {
public:
  explicit ClassBuilder(TClass* cl) : cl_(cl) {}

  // A base class (registered itself), streamed with its own streamer.
  template <class B> ClassBuilder& base() {
    static_assert(std::is_base_of_v<B, T>, "not a base class");
    cl_->AddMember(
        [] {
          TClass* bc = classForType(typeid(B));
          return elements::base(bc->GetName(), bc->GetTitle());
        },
        {[](TBuffer& b, const void* p) {
           const B* part = static_cast<const T*>(p);
           classForType(typeid(B))->Streamer(const_cast<B*>(part), b);
         },
         [](TBuffer& b, void* p) {
           B* part = static_cast<T*>(p);
           classForType(typeid(B))->Streamer(part, b);
         }},
        [] { return std::vector<TClass*>{classForType(typeid(B))}; });
    return *this;
  }

  // A data member, by pointer to member.
  template <class M> ClassBuilder& member(std::string name, M T::*field, std::string title = "") {
    return add<M>(std::move(name), std::move(title),
                  {[field](TBuffer& b, const void* p) { Codec<M>::write(b, static_cast<const T*>(p)->*field); },
                   [field](TBuffer& b, void* p) { Codec<M>::read(b, static_cast<T*>(p)->*field); }});
  }

  // A data member reached through accessors: get(const T&) returns the value
  // (or a reference to it), set(T&, M&&) stores a value read from a file.
  template <class M, class Get, class Set>
  ClassBuilder& member(std::string name, Get get, Set set, std::string title = "") {
    return add<M>(std::move(name), std::move(title),
                  {[get](TBuffer& b, const void* p) { Codec<M>::write(b, get(*static_cast<const T*>(p))); },
                   [set](TBuffer& b, void* p) {
                     M value{};
                     Codec<M>::read(b, value);
                     set(*static_cast<T*>(p), std::move(value));
                   }});
  }

  // Merge hook: f(T& target, TCollection* others) -> Long64_t.
  template <class F> ClassBuilder& merge(F f) {
    cl_->SetMerge([f](void* obj, TCollection* list) -> Long64_t { return f(*static_cast<T*>(obj), list); });
    return *this;
  }
  // Directory auto-add hook: f(T& obj, TDirectory* dir); dir null detaches.
  template <class F> ClassBuilder& directoryAutoAdd(F f) {
    cl_->SetDirectoryAutoAdd([f](void* obj, TDirectory* dir) { f(*static_cast<T*>(obj), dir); });
    return *this;
  }

  TClass* getClass() const { return cl_; }

private:
  template <class M> ClassBuilder& add(std::string name, std::string title, TClass::MemberStreamer streamer) {
    cl_->AddMember([name, title] { return Codec<M>::element(name, title); }, std::move(streamer), [] {
      std::vector<TClass*> d;
      Codec<M>::dependencies(d);
      return d;
    });
    return *this;
  }
  TClass* cl_;
};

// Registers T at construction (make it a static object of T's source file).
// The version is T's ClassDef version, or `version` when given; a class with
// neither is foreign (version 1, written as 0 + checksum). Classes with a
// hand-written Streamer (ROOT's own) give their layout with elements().
template <class T> class ClassRegistrar {
public:
  explicit ClassRegistrar(const char* name, const char* title = "", std::optional<Version_t> version = std::nullopt) {
    Version_t v = 1;
    bool foreign = false;
    if (version) {
      v = *version;
    } else if constexpr (detail::HasClassDef<T>) {
      v = T::Class_Version();
    } else {
      foreign = true;
    }
    auto owned = std::make_unique<TClass>(name, v);
    owned->SetTitle(title);
    owned->SetForeign(foreign);
    owned->SetTypeInfo(&typeid(T));
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      owned->SetNew([]() -> void* { return new T(); });
      owned->SetNewArray([](Long64_t n) -> void* { return new T[static_cast<std::size_t>(n)]; });
    }
    if constexpr (!std::is_abstract_v<T>) {
      owned->SetDeleteArray([](void* p) { delete[] static_cast<T*>(p); });
    }
    owned->SetDelete([](void* p) { delete static_cast<T*>(p); });
    owned->SetDestructor([](void* p) { static_cast<T*>(p)->~T(); });
    if constexpr (std::is_base_of_v<TObject, T>) {
      owned->SetToTObject([](void* p) -> TObject* { return static_cast<T*>(p); });
    }
    if constexpr (detail::OwnStreamer<T>) {
      owned->SetStreamerFunc([](TBuffer& b, void* p) { static_cast<T*>(p)->T::Streamer(b); });
    } else {
      TClass* raw = owned.get();
      owned->SetStreamerFunc([raw](TBuffer& b, void* p) { raw->StreamMembers(b, p); });
    }
    cl_ = registerClass(std::move(owned));
    if constexpr (detail::Described<T>) {
      ClassBuilder<T> builder(cl_);
      Dictionary<T>::describe(builder);
    }
  }

  // The persistent layout of a class with a hand-written Streamer.
  ClassRegistrar& elements(std::vector<ElementSpec> list) {
    cl_->SetElements(std::move(list));
    return *this;
  }
  ClassRegistrar& checksum(UInt_t value) {
    cl_->SetCheckSum(value);
    return *this;
  }
  template <class F> ClassRegistrar& merge(F f) {
    ClassBuilder<T>(cl_).merge(std::move(f));
    return *this;
  }
  template <class F> ClassRegistrar& directoryAutoAdd(F f) {
    ClassBuilder<T>(cl_).directoryAutoAdd(std::move(f));
    return *this;
  }
  TClass* get() const { return cl_; }

private:
  TClass* cl_ = nullptr;
};

}  // namespace rootio
