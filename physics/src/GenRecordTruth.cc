/*
 * Turns a generator particle list into index lists of mothers and daughters and one word of origin
 * flags per particle. update() resolves the references first, then hands ancestor bits from
 * mothers to daughters: in one sweep when mothers stand before their daughters, otherwise through
 * a search that copes with any order and with loops. The flags are then read off these bits. The
 * lists live in members that mothers(), daughters() and descendants() read, so update() has to run
 * before them and again for each new collection.
 */
#include "physics/interface/GenRecordTruth.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace pellix {

// Needs a non-zero hundreds and tens digit and a code below 1000000: 211 and 2212 pass, 15 has no
// hundreds digit, and 2101 fails on its tens digit.
bool isHadron(int pdgId) {
  int const a = std::abs(pdgId);
  return a < 1000000 && (a / 100) % 10 != 0 && (a / 10) % 10 != 0;
}

std::vector<int> defaultHardProcessStatuses() { return {3, 21, 22, 23, 24, 25, 26, 27, 28, 29}; }

namespace {

// Bits a particle hands to its daughters: what it is and what its ancestors were.
enum Inherited : std::uint8_t {
  kDecayedHadronAbove = 1,  // a decayed hadron among the ancestors
  kTauAbove = 2,            // a tau among the ancestors
  kHardAtOrAbove = 4,       // it or an ancestor is of the hard process
};

// Positions of the references that point into `particles`, as lists per particle.
template <class Refs>
void collect(reco::GenParticleCollection const& particles, Refs (reco::GenParticle::*refs)() const,
             std::vector<std::uint32_t>& begin, std::vector<std::uint32_t>& list) {
  // One entry more than there are particles, so that row i runs from begin[i] to begin[i + 1]
  // without a special case for the last. Row sizes 2, 0, 1 give 0, 2, 2, 3.
  begin.assign(particles.size() + 1, 0);
  list.clear();
  for (std::size_t i = 0; i < particles.size(); ++i) {
    for (auto const& ref : (particles[i].*refs)())
      // A reference into another collection has no row here.
      if (ref.product() == &particles) list.push_back(static_cast<std::uint32_t>(ref.key()));
    begin[i + 1] = static_cast<std::uint32_t>(list.size());
  }
}

std::span<std::uint32_t const> entries(std::vector<std::uint32_t> const& begin, std::vector<std::uint32_t> const& list,
                                       std::size_t i) {
  return std::span<std::uint32_t const>(list.data() + begin[i], begin[i + 1] - begin[i]);
}

}  // namespace

void GenRecordTruth::update(reco::GenParticleCollection const& particles, std::span<int const> hardProcessStatuses) {
  // passDown() reads the mother and daughter lists, so they are rebuilt first.
  indexLinks(particles);
  passDown(particles, hardProcessStatuses);
}

std::span<std::uint32_t const> GenRecordTruth::mothers(std::size_t i) const {
  return entries(motherBegin_, motherList_, i);
}

std::span<std::uint32_t const> GenRecordTruth::daughters(std::size_t i) const {
  return entries(daughterBegin_, daughterList_, i);
}

void GenRecordTruth::indexLinks(reco::GenParticleCollection const& particles) {
  collect(particles, &reco::GenParticle::motherRefVector, motherBegin_, motherList_);
  collect(particles, &reco::GenParticle::daughterRefVector, daughterBegin_, daughterList_);
  firstMother_.resize(particles.size());
  for (std::size_t i = 0; i < particles.size(); ++i) {
    auto const m = mothers(i);
    // The first mother within this collection, since references to other collections were dropped
    // from the list.
    firstMother_[i] = m.empty() ? kNoMother : static_cast<int>(m.front());
  }
}

void GenRecordTruth::passDown(reco::GenParticleCollection const& particles, std::span<int const> hardProcessStatuses) {
  std::size_t const n = particles.size();
  auto const hard = [&](std::size_t i) {
    return std::find(hardProcessStatuses.begin(), hardProcessStatuses.end(), particles[i].status()) !=
           hardProcessStatuses.end();
  };
  auto const own = [&](std::size_t i) {
    reco::GenParticle const& p = particles[i];
    std::uint8_t bits = 0;
    // A hadron with no mother in the list, such as an incoming beam proton, does not count;
    // otherwise everything below it would lose the prompt flag.
    if (p.status() == 2 && !mothers(i).empty() && isHadron(p.pdgId())) bits |= kDecayedHadronAbove;
    if (std::abs(p.pdgId()) == 15) bits |= kTauAbove;
    if (hard(i)) bits |= kHardAtOrAbove;
    return bits;
  };
  above_.assign(n, 0);
  handed_.assign(n, 0);
  bool inOrder = true;
  for (std::size_t i = 0; i < n && inOrder; ++i) {
    for (std::uint32_t const m : mothers(i)) {
      // handed_[m] is final only when m was visited before i. A mother at or after i ends the
      // sweep, and the partial results are then replaced by passDownAnyOrder().
      inOrder = inOrder && m < i;
      above_[i] |= handed_[m];
    }
    // For a tau in row 0 with a daughter in row 1, handed_[0] has kTauAbove while above_[0] does
    // not; row 1 gets the bit in above_.
    handed_[i] = above_[i] | own(i);
  }
  if (!inOrder) passDownAnyOrder(n, own);

  flags_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    int const id = particles[i].pdgId();
    auto const sameId = [&](std::uint32_t j) { return particles[j].pdgId() == id; };
    std::uint32_t f = 0;
    // Prompt and tau-decay flags look at above_, the ancestors alone, so a decaying hadron can
    // itself be prompt. The hard-process origin below uses handed_, which includes the particle.
    if (!(above_[i] & kDecayedHadronAbove)) f |= 1u << kPrompt;
    if (above_[i] & kTauAbove) f |= 1u << kFromTauDecay;
    if (hard(i)) f |= 1u << kHardProcess;
    if (handed_[i] & kHardAtOrAbove) f |= 1u << kFromHardProcess;
    // In a chain 15 -> 15 -> decay products the first tau is the first copy and the second the
    // last; a tau without such a neighbour is both. The sign of the code matters.
    if (std::ranges::none_of(mothers(i), sameId)) f |= 1u << kFirstCopy;
    if (std::ranges::none_of(daughters(i), sameId)) f |= 1u << kLastCopy;
    flags_[i] = f;
  }
}

template <class Own>
void GenRecordTruth::passDownAnyOrder(std::size_t n, Own const& own) {
  // Particles that are each other's ancestors (a loop) share what comes
  // from outside the loop and what each of them is. The groups come from a
  // depth-first search up the mothers (strongly connected components, with
  // explicit stacks so that any depth works), each group after those of
  // its ancestors.
  constexpr std::uint32_t kUnseen = UINT32_MAX;
  // order_ is the visit number, low_ the smallest visit number of an open particle found from
  // here, and open_ marks particles on path_ that have no group yet.
  order_.assign(n, kUnseen);
  low_.assign(n, 0);
  open_.assign(n, 0);
  done_.assign(n, 0);
  path_.clear();
  calls_.clear();
  std::uint32_t counter = 0;
  auto const enter = [&](std::uint32_t v) {
    order_[v] = low_[v] = counter++;
    open_[v] = 1;
    path_.push_back(v);
    calls_.emplace_back(v, 0);
  };
  for (std::uint32_t start = 0; start < n; ++start) {
    if (order_[start] != kUnseen) continue;
    enter(start);
    while (!calls_.empty()) {
      auto const [v, next] = calls_.back();
      auto const m = mothers(v);
      if (next < m.size()) {
        // The cursor moves on before enter() pushes a new entry, so the search resumes at the next
        // mother. v and next are copies and survive the push.
        ++calls_.back().second;
        std::uint32_t const w = m[next];
        if (order_[w] == kUnseen)
          enter(w);
        else if (open_[w])
          low_[v] = std::min(low_[v], order_[w]);
        continue;
      }
      calls_.pop_back();
      if (!calls_.empty()) low_[calls_.back().first] = std::min(low_[calls_.back().first], low_[v]);
      // Only the first entered particle of a group keeps low_ equal to order_; the group is then
      // all of path_ from v upwards.
      if (low_[v] != order_[v]) continue;
      group_.clear();
      std::uint32_t u;
      do {
        u = path_.back();
        path_.pop_back();
        open_[u] = 0;
        group_.push_back(u);
      } while (u != v);
      std::uint8_t inherited = 0, shared = 0;
      bool loop = group_.size() > 1;
      for (std::uint32_t const member : group_) {
        for (std::uint32_t const w : mothers(member)) {
          // Mothers outside the group are already done, as their groups closed earlier; those
          // inside are not, and their bits come through shared.
          if (done_[w]) inherited |= handed_[w];
          loop = loop || w == member;
        }
        shared |= own(member);
      }
      // A lone particle outside a loop must not inherit its own bits, or each tau would seem to
      // come from a tau decay. One that is its own mother does count as a loop.
      if (loop) inherited |= shared;
      for (std::uint32_t const member : group_) {
        above_[member] = inherited;
        handed_[member] = inherited | own(member);
        done_[member] = 1;
      }
    }
  }
}

// Fills out with each descendant once, however many paths lead to it; i itself appears only if a
// loop leads back to it.
void GenRecordTruth::descendants(std::size_t i, std::vector<std::uint32_t>& out) {
  out.clear();
  // A fresh stamp makes all old marks stale without clearing seen_. Marks are cleared only when
  // the particle count changes or the stamp wraps to 0, which would match cleared entries.
  if (seen_.size() != firstMother_.size() || ++stamp_ == 0) {
    seen_.assign(firstMother_.size(), 0);
    stamp_ = 1;
  }
  std::vector<std::uint32_t> todo(daughters(i).begin(), daughters(i).end());
  while (!todo.empty()) {
    std::uint32_t const d = todo.back();
    todo.pop_back();
    if (seen_[d] == stamp_) continue;
    seen_[d] = stamp_;
    out.push_back(d);
    for (std::uint32_t const dd : daughters(d)) todo.push_back(dd);
  }
}

}  // namespace pellix
