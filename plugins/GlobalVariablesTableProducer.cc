// Collects event-level numbers into the columns of one single-row table: each
// entry of "variables" reads a scalar product (int, float, double, bool) or
// a candidate collection (summed pt, size, mass of the summed four-momentum).
// The table may extend another singleton table of the same name, so several
// producers can contribute to one event-level table.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/View.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/Candidate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The constructor turns each nested parameter set under "variables" into one Variable object, and
// produce runs those objects over the event to fill a fresh one-row table. The type string is
// resolved once, at construction, into a product type, a stored type and a converter, so the event
// loop makes no decisions about types. The product tokens are registered in the same step, which
// ties each column to its input before events arrive. After construction the list of columns stays
// fixed, so every table gets the same columns in the same order.
class GlobalVariablesTableProducer : public edm::stream::EDProducer<> {
public:
  // The host's default applies (nothing is checked or defaulted); this lists
  // what the module reads, for --describe.
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription columns;
    // Column names are chosen by the configuration, so they cannot be listed here one by one.
    columns.setAllowAnything();
    columns.setComment("one set per column, named after it, holding type (the kind of value), doc and src");
    edm::ParameterSetDescription desc;
    desc.setUnknown();
    desc.addOptional<std::string>("name")->setComment("table name (default: empty)");
    desc.addOptional<bool>("extension")
        ->setComment("whether the table extends another one-row table of the same name (default: false)");
    desc.add<edm::ParameterSetDescription>("variables", columns)->setComment("the columns");
    descriptions.addDefault(desc);
  }

  explicit GlobalVariablesTableProducer(edm::ParameterSet const& params);

  void produce(edm::Event& event, edm::EventSetup const&) override;

  // One column of the table.
  class Variable {
  public:
    // The column type is given separately from the C++ value type of the derived class; the two
    // must agree, and makeVariable is where they are paired.
    Variable(std::string name, std::string doc, pellix::FlatTable::ColumnType type)
        : name_(std::move(name)), doc_(std::move(doc)), type_(type) {}
    virtual void fill(edm::Event const& event, pellix::FlatTable& table) const = 0;
    // Virtual because the producer owns the derived objects through pointers to this base.
    virtual ~Variable() = default;

  protected:
    std::string name_;
    std::string doc_;
    pellix::FlatTable::ColumnType type_;
  };

  // A column computed from one product by Converter::convert, converted to
  // ValueType and added at full precision.
  template <class ProductType, class ValueType, class Converter>
  class VariableT : public Variable {
  public:
    VariableT(std::string name, std::string doc, pellix::FlatTable::ColumnType type,
              edm::EDGetTokenT<ProductType> token)
        : Variable(std::move(name), std::move(doc), type), token_(token) {}

    void fill(edm::Event const& event, pellix::FlatTable& table) const override {
      auto const product = event.getHandle(token_);
      // The converter's result is narrowed here: a double product loses digits beyond float
      // precision, and a collection size becomes a 32-bit integer.
      auto const value = static_cast<ValueType>(Converter::convert(*product));
      // bool columns live in the 8-bit store.
      using Stored = std::conditional_t<std::is_same_v<ValueType, bool>, std::uint8_t, ValueType>;
      // For a bool, true is stored as 1 while type_ still marks the column as Bool.
      table.addColumnValue<Stored>(name_, value, doc_, type_);
    }

  private:
    edm::EDGetTokenT<ProductType> token_;
  };

  // For scalar products the product is itself the value, passed on by reference.
  template <class T>
  struct Identity {
    static T const& convert(T const& value) { return value; }
  };

  // Scalar sum of the candidates' pt, accumulated in ValueType.
  template <class ValueType, class T>
  struct ScalarPtSum {
    // Directions play no part: pts of 30, 20 and 10 give 60 however the candidates are oriented.
    // An empty collection gives 0. The sum is narrowed after each addition, so with float the last
    // digits can depend on the order of the candidates.
    static ValueType convert(T const& candidates) {
      ValueType sum = 0;
      for (auto const& c : candidates) sum = static_cast<ValueType>(sum + c.pt());
      return sum;
    }
  };

  // Mass of the summed four-momentum (negative for a space-like sum).
  template <class ValueType, class T>
  struct MassSum {
    // Narrowing to ValueType happens only after the whole sum, unlike in ScalarPtSum. Two massless
    // candidates of energy 50, back to back, sum to energy 100 and zero momentum, hence mass 100;
    // the same two in parallel give 0.
    static ValueType convert(T const& candidates) {
      math::XYZTLorentzVector sum;
      for (auto const& c : candidates) sum += c.p4();
      return static_cast<ValueType>(sum.mass());
    }
  };

  template <class T>
  struct Size {
    static std::size_t convert(T const& candidates) { return candidates.size(); }
  };

private:
  using Candidates = edm::View<reco::Candidate>;

  std::unique_ptr<Variable> makeVariable(std::string const& name, edm::ParameterSet const& entry);
  template <class ProductType, class ValueType, class Converter>
  std::unique_ptr<Variable> makeVariableT(std::string const& name, edm::ParameterSet const& entry,
                                          pellix::FlatTable::ColumnType type);

  std::string name_;
  bool extension_;
  // Filled only in the constructor; its order is the order of the table's columns.
  std::vector<std::unique_ptr<Variable>> variables_;
};

// Both settings are optional: each is tested with existsAs before it is read, so leaving one out
// gives an empty name or a table that extends nothing.
GlobalVariablesTableProducer::GlobalVariablesTableProducer(edm::ParameterSet const& params)
    : name_(params.existsAs<std::string>("name") ? params.getParameter<std::string>("name") : ""),
      extension_(params.existsAs<bool>("extension") ? params.getParameter<bool>("extension") : false) {
  edm::ParameterSet const& variables = params.getParameterSet("variables");
  // Only nested parameter sets become columns; an entry of another kind under "variables" is
  // passed over.
  for (std::string const& name : variables.getParameterNamesForType<edm::ParameterSet>())
    variables_.push_back(makeVariable(name, variables.getParameterSet(name)));
  // Registered without an instance label, to match the unlabelled put in produce.
  produces<pellix::FlatTable>();
}

// Must run during construction, since consumes declares the input to the framework. ProductType
// serves both the token and the VariableT that later reads with it, so the two cannot disagree.
template <class ProductType, class ValueType, class Converter>
std::unique_ptr<GlobalVariablesTableProducer::Variable> GlobalVariablesTableProducer::makeVariableT(
    std::string const& name, edm::ParameterSet const& entry, pellix::FlatTable::ColumnType type) {
  std::string doc = entry.getParameter<std::string>("doc");
  auto token = consumes<ProductType>(entry.getParameter<edm::InputTag>("src"));
  return std::make_unique<VariableT<ProductType, ValueType, Converter>>(name, std::move(doc), type, token);
}

// The type string selects what is read as well as what is stored: "double" reads a double product
// but fills a Float32 column, while "float" asks for a float product. For "candidatesize", a
// collection of 4 candidates goes through Size to 4 and lands in an Int32 column.
std::unique_ptr<GlobalVariablesTableProducer::Variable> GlobalVariablesTableProducer::makeVariable(
    std::string const& name, edm::ParameterSet const& entry) {
  using Type = pellix::FlatTable::ColumnType;
  std::string const type = entry.getParameter<std::string>("type");
  if (type == "int") return makeVariableT<int, std::int32_t, Identity<int>>(name, entry, Type::Int32);
  if (type == "float") return makeVariableT<float, float, Identity<float>>(name, entry, Type::Float32);
  if (type == "double") return makeVariableT<double, float, Identity<double>>(name, entry, Type::Float32);
  if (type == "bool") return makeVariableT<bool, bool, Identity<bool>>(name, entry, Type::Bool);
  if (type == "candidatescalarsum")
    return makeVariableT<Candidates, float, ScalarPtSum<float, Candidates>>(name, entry, Type::Float32);
  if (type == "candidatesize")
    return makeVariableT<Candidates, std::int32_t, Size<Candidates>>(name, entry, Type::Int32);
  if (type == "candidatesummass")
    return makeVariableT<Candidates, float, MassSum<float, Candidates>>(name, entry, Type::Float32);
  // Reached for any string not matched exactly, including one that differs only in case; thrown
  // from the constructor, it stops the module from being built.
  throw vorn::Exception("Configuration") << "unsupported type " << type << " for variable " << name;
}

void GlobalVariablesTableProducer::produce(edm::Event& event, edm::EventSetup const&) {
  // One row, marked as a singleton; extension_ tells whether it adds to another table of that
  // name.
  auto table = std::make_unique<pellix::FlatTable>(1, name_, true, extension_);
  for (auto const& variable : variables_) variable->fill(event, *table);
  event.put(std::move(table));
}

DEFINE_FWK_MODULE(GlobalVariablesTableProducer);
