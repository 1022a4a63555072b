#pragma once
// Common part of global modules: one instance shared by all streams, whose
// const functions may run for several events, runs or luminosity blocks at
// once, so it keeps no mutable state.

#include "framework/interface/Event.h"
#include "framework/interface/EventSetup.h"
#include "framework/interface/LuminosityBlock.h"
#include "framework/interface/ModuleBase.h"
#include "framework/interface/Run.h"

#include <type_traits>

namespace edm {

// Abilities of global producers.
struct BeginRunProducer {};
struct EndRunProducer {};
struct BeginLuminosityBlockProducer {};
struct EndLuminosityBlockProducer {};

namespace global {

namespace impl {
template <class A>
class Ability;

template <>
class Ability<BeginRunProducer> {
public:
  virtual ~Ability() = default;
  virtual void globalBeginRunProduce(Run& run, EventSetup const& setup) const = 0;
};
template <>
class Ability<EndRunProducer> {
public:
  virtual ~Ability() = default;
  virtual void globalEndRunProduce(Run& run, EventSetup const& setup) const = 0;
};
template <>
class Ability<BeginLuminosityBlockProducer> {
public:
  virtual ~Ability() = default;
  virtual void globalBeginLuminosityBlockProduce(LuminosityBlock& lumi, EventSetup const& setup) const = 0;
};
template <>
class Ability<EndLuminosityBlockProducer> {
public:
  virtual ~Ability() = default;
  virtual void globalEndLuminosityBlockProduce(LuminosityBlock& lumi, EventSetup const& setup) const = 0;
};

template <class A, class... As>
inline constexpr bool has = (std::is_same_v<A, As> || ...);
}  // namespace impl

class GlobalModule : public ModuleBase {
public:
  bool perStream() const final { return false; }
  virtual void beginJob() {}
  virtual void endJob() {}
  void doBeginJob() final { beginJob(); }
  void doEndJob() final { endJob(); }
};

}  // namespace global
}  // namespace edm
