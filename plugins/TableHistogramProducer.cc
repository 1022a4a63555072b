// Fills histograms from the columns of flat tables: one parameter set per
// histogram (its table, column, binning, row selection), one weight for the
// whole event. The module itself holds no histogram: it puts the event's
// fills as a HistogramFills product, which the output module applies in
// source order and writes into a directory named after this module's label.
#include "dataformats/interface/FlatTable.h"
#include "dataformats/interface/HistogramFills.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/global/EDProducer.h"
#include "physics/interface/GenEventInfo.h"
#include "physics/interface/LHEEventProduct.h"
#include "physics/interface/TableRowCut.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Marks "no single row asked for". parseRows refuses this number as an index, so the two meanings
// cannot mix.
constexpr std::uint32_t kAllRows = UINT32_MAX;

// Names the histogram and the parameter at fault, so one bad entry among many can be found.
// Callers rely on it not returning: they use the checked value right after the call.
[[noreturn]] void throwBadHistogram(std::string const& histogram, std::string const& parameter,
                                    std::string const& problem) {
  throw vorn::Exception("Configuration") << "histogram '" << histogram << "', parameter '" << parameter
                                         << "': " << problem;
}

// "all" or a row index.
std::uint32_t parseRows(std::string const& histogram, std::string const& text) {
  if (text == "all") return kAllRows;
  std::uint32_t index = 0;
  // from_chars skips no blanks and takes no sign for an unsigned type, and it reports overflow.
  // The comparison of end with the text's end refuses trailing characters, so "2" gives 2 while
  // "2x", " 2", "-1" and "4294967296" are errors.
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || index == kAllRows)
    throwBadHistogram(histogram, "rows", "\"" + text + "\" is neither \"all\" nor a row index");
  return index;
}

// Checks one axis and reports a fault under the name the user wrote: an empty prefix gives bins,
// min and max, the prefix "y" gives yBins, yMin and yMax.
void checkAxis(std::string const& histogram, std::string const& prefix, int bins, double min, double max) {
  std::string const binsName = prefix.empty() ? "bins" : prefix + "Bins";
  std::string const minName = prefix.empty() ? "min" : prefix + "Min";
  std::string const maxName = prefix.empty() ? "max" : prefix + "Max";
  if (bins <= 0) throwBadHistogram(histogram, binsName, std::to_string(bins) + " is not a positive number of bins");
  // Equal limits are refused as well as reversed ones. A range fault is reported under the upper
  // limit's name, with both values in the text.
  if (!std::isfinite(min) || !std::isfinite(max) || !(min < max))
    throwBadHistogram(histogram, maxName,
                      "the range " + std::to_string(min) + " to " + std::to_string(max) + " is empty or not finite (" +
                          minName + " must be below " + maxName + ")");
}

// Where a histogram takes its values from, with the columns resolved by name
// in each event's tables.
struct HistogramSource {
  // An index into tableTags_ and tableTokens_, and into the list of tables that produce() builds
  // for each event.
  std::size_t table;  // position among the module's distinct tables
  std::string column;
  // Equal to `table` when x and y share a table; fillOne then pairs them row by row.
  std::optional<std::size_t> yTable;  // set for 2-D histograms
  std::string yColumn;
  pellix::TableRowCut cut;
  std::uint32_t row;  // kAllRows, or the index among the selected rows
};

// The event weight: the generator's, a column of an event-level table, or 1.
class EventWeight {
public:
  // readWeight sets only the tokens that the chosen mode reads; the others stay
  // default-constructed and are not used by of().
  struct Tokens {
    edm::EDGetTokenT<GenEventInfo> info;
    edm::EDGetTokenT<LHEEventProduct> lhe;
    edm::EDGetTokenT<pellix::FlatTable> table;
  };

  // mode: "generator", "none" or a column of the table `tableTag`.
  EventWeight(std::string mode, std::string tableTag, Tokens tokens)
      : mode_(std::move(mode)), tableTag_(std::move(tableTag)), tokens_(tokens) {}

  // Gives the one weight that all histograms of the event share. The two keywords are tested
  // first, so a table column called "none" or "generator" cannot be chosen as the weight.
  double of(edm::Event const& event) const {
    if (mode_ == "none") return 1;
    if (mode_ == "generator") return generatorWeight(event);
    edm::Handle<pellix::FlatTable> table;
    if (!event.getByToken(tokens_.table, table))
      throw vorn::Exception("Configuration") << "parameter 'weightTable': the event has no table " << tableTag_;
    // An empty table is refused too, since row 0 is read below.
    if (table->rowCount() != 1)
      throw vorn::Exception("Configuration") << "parameter 'weightTable': table " << tableTag_ << " has "
                                             << table->rowCount() << " rows; a weight comes from a one-row table";
    // A negative index means there is no such column; it must be ruled out before the cast to
    // unsigned.
    std::int32_t const column = table->columnIndex(mode_);
    if (column < 0)
      throw vorn::Exception("Configuration")
          << "parameter 'weight': table " << tableTag_ << " has no column '" << mode_ << "'";
    return pellix::TableColumnReader(*table, static_cast<std::uint32_t>(column))(0);
  }

private:
  // The first weight of the generator record, 1 without one.
  double generatorWeight(edm::Event const& event) const {
    edm::Handle<GenEventInfo> info;
    // GenEventInfo takes precedence. If it is present but has no weights the result is 1, and the
    // LHE record is not consulted.
    if (event.getByToken(tokens_.info, info)) return info->weights().empty() ? 1.0 : info->weights().front();
    edm::Handle<LHEEventProduct> lhe;
    if (event.getByToken(tokens_.lhe, lhe)) return lhe->hepeup().XWGTUP;
    return 1;
  }

  // A keyword, or else the name of the weight column.
  std::string mode_;
  std::string tableTag_;
  Tokens tokens_;
};

}  // namespace

class TableHistogramProducer : public edm::global::EDProducer<> {
public:
  // Checks the whole configuration, so a bad binning, name or cut stops the job before the first
  // event. readWeight runs in the initializer list, ahead of bookings_, and must not use members
  // declared after weight_; it needs only consumes() of the base class.
  explicit TableHistogramProducer(edm::ParameterSet const& config)
      : weight_(readWeight(config)), fillsToken_(produces<pellix::HistogramFills>()) {
    // Filled through this non-const pointer and then stored as pointer to const. The products of
    // all events share this one description, so it must not change after construction.
    auto bookings = std::make_shared<pellix::HistogramBookings>();
    auto const fitTag = config.getParameter<edm::InputTag>("eftFit");
    // An empty label means no fit, and then fitToken_ stays unset; produce() tests the same flag
    // before it uses the token.
    bookings->eft = !fitTag.label().empty();
    if (bookings->eft) {
      fitTag_ = fitTag.encode();
      fitToken_ = consumes<WCFit>(fitTag);
    }
    std::set<std::string> names;
    for (edm::ParameterSet const& histogram : config.getParameterSetVector("histograms")) {
      // Booking and source are appended in the same pass, so index h means the same histogram in
      // both lists. fillOne and the fills it records depend on that.
      bookings->histograms.push_back(readBooking(histogram));
      // The insertion fails for a name already seen. All histograms of the module go into one
      // directory, where a name has to be unique.
      if (!names.insert(bookings->histograms.back().name).second)
        throwBadHistogram(bookings->histograms.back().name, "name", "two histograms have this name");
      sources_.push_back(readSource(histogram, bookings->histograms.back()));
    }
    bookings_ = std::move(bookings);
  }

  // Name, table, column, bins, min and max have no default and must be given for each histogram.
  // The defaults of the y parameters stand for "not set" in readBooking and readSource.
  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription histogram;
    histogram.add<std::string>("name")->setComment("histogram name, inside the directory named after the module");
    histogram.add<std::string>("title", "")->setComment("histogram title");
    histogram.add<edm::InputTag>("table")->setComment("the flat table whose rows fill the histogram");
    histogram.add<std::string>("column")->setComment("column giving x");
    histogram.add<int>("bins")->setComment("number of x bins");
    histogram.add<double>("min")->setComment("lower edge of the x axis");
    histogram.add<double>("max")->setComment("upper edge of the x axis");
    histogram.add<std::string>("yColumn", "")->setComment("column giving y; empty for a 1-D histogram");
    histogram.add<edm::InputTag>("yTable", edm::InputTag())
        ->setComment("table of yColumn when not 'table'; it must then have one row (an event-level table)");
    // Zero doubles as "not set": for a 1-D histogram readBooking refuses any other value here and
    // in the two limits below.
    histogram.add<int>("yBins", 0)->setComment("number of y bins");
    histogram.add<double>("yMin", 0.0)->setComment("lower edge of the y axis");
    histogram.add<double>("yMax", 0.0)->setComment("upper edge of the y axis");
    histogram.add<std::string>("cut", "")->setComment("selection of the table's rows, over its columns");
    histogram.add<std::string>("rows", "all")
        ->setComment("\"all\": one fill per selected row; a number N: only the selected row N (0: the leading one)");

    edm::ParameterSetDescription desc;
    desc.addVPSet("histograms", histogram)->setComment("one parameter set per histogram");
    desc.add<std::string>("weight", "generator")
        ->setComment(
            "weight of every fill: \"generator\" (the event's generator weight, 1 without one), \"none\" "
            "(1), or a column of the event-level table 'weightTable'");
    desc.add<edm::InputTag>("weightTable", edm::InputTag())->setComment("the one-row table of the weight column");
    desc.add<edm::InputTag>("generatorInfo", edm::InputTag("source"))
        ->setComment("the generator record (GenEventInfo, or LHEEventProduct) giving the generator weight");
    desc.add<edm::InputTag>("eftFit", edm::InputTag())
        ->setComment("the event's WCFit: when set, the histograms are TH1EFT/TH2EFT filled with it");
    descriptions.addDefault(desc);
  }

  // Runs concurrently for several events, as the module is global: it is const and keeps
  // everything belonging to one event in local variables.
  void produce(edm::StreamID, edm::Event& event, edm::EventSetup const&) const override {
    std::optional<WCFit> fit;
    if (bookings_->eft) {
      edm::Handle<WCFit> handle;
      if (!event.getByToken(fitToken_, handle))
        throw vorn::Exception("Configuration") << "parameter 'eftFit': the event has no WCFit " << fitTag_;
      // Copies the fit out of the event, so that the copy can be moved into the product.
      fit = *handle;
    }
    auto fills = std::make_unique<pellix::HistogramFills>(bookings_, std::move(fit));
    double const weight = weight_.of(event);
    // A missing table leaves a null pointer here. The error is raised in fillOne through tableOf,
    // which can say which histogram and parameter asked for the table.
    std::vector<pellix::FlatTable const*> tables(tableTokens_.size());
    for (std::size_t i = 0; i < tableTokens_.size(); ++i) {
      edm::Handle<pellix::FlatTable> table;
      if (event.getByToken(tableTokens_[i], table)) tables[i] = table.product();
    }
    for (std::size_t h = 0; h < sources_.size(); ++h) fillOne(static_cast<std::uint32_t>(h), tables, weight, *fills);
    event.put(fillsToken_, std::move(fills));
  }

private:
  // Declares what the chosen weight mode will read. This has to happen during construction, as
  // consumes() does.
  EventWeight readWeight(edm::ParameterSet const& config) {
    std::string mode = config.getParameter<std::string>("weight");
    EventWeight::Tokens tokens;
    std::string tableTag;
    if (mode == "generator") {
      auto const tag = config.getParameter<edm::InputTag>("generatorInfo");
      // The same tag is declared for both record types, because only the event shows which of them
      // is there. Neither has to be: without both the weight is 1.
      tokens.info = consumes<GenEventInfo>(tag);
      tokens.lhe = consumes<LHEEventProduct>(tag);
    } else if (mode != "none") {
      auto const tag = config.getParameter<edm::InputTag>("weightTable");
      if (tag.label().empty())
        throw vorn::Exception("Configuration") << "parameter 'weight' names the column '" << mode
                                               << "', so 'weightTable' must name the event-level table that holds it";
      tableTag = tag.encode();
      tokens.table = consumes<pellix::FlatTable>(tag);
    }
    return EventWeight(std::move(mode), std::move(tableTag), tokens);
  }

  // Reads and checks the name, title and axes. An empty yColumn makes the histogram 1-D, and y
  // settings left over in that case are errors, so a forgotten yColumn does not silently drop the
  // y axis.
  pellix::HistogramBooking readBooking(edm::ParameterSet const& histogram) const {
    pellix::HistogramBooking b;
    b.name = histogram.getParameter<std::string>("name");
    // ROOT reads '/' in an object's name as a directory path.
    if (b.name.empty() || b.name.find('/') != std::string::npos)
      throwBadHistogram(b.name, "name", "a histogram needs a name without '/'");
    b.title = histogram.getParameter<std::string>("title");
    b.bins = histogram.getParameter<int>("bins");
    b.min = histogram.getParameter<double>("min");
    b.max = histogram.getParameter<double>("max");
    checkAxis(b.name, "", b.bins, b.min, b.max);
    if (histogram.getParameter<std::string>("yColumn").empty()) {
      if (histogram.getParameter<int>("yBins") != 0) throwBadHistogram(b.name, "yBins", "is set, but 'yColumn' is not");
      for (char const* limit : {"yMin", "yMax"})
        if (histogram.getParameter<double>(limit) != 0)
          throwBadHistogram(b.name, limit, "is set, but 'yColumn' is not");
      return b;
    }
    b.yBins = histogram.getParameter<int>("yBins");
    b.yMin = histogram.getParameter<double>("yMin");
    b.yMax = histogram.getParameter<double>("yMax");
    checkAxis(b.name, "y", b.yBins, b.yMin, b.yMax);
    return b;
  }

  HistogramSource readSource(edm::ParameterSet const& histogram, pellix::HistogramBooking const& booking) {
    std::string const cutText = histogram.getParameter<std::string>("cut");
    // Optional so that the cut can be constructed inside the try block and used after it. The
    // handler always throws, so it holds a value from there on.
    std::optional<pellix::TableRowCut> cut;
    try {
      cut.emplace(cutText);
    } catch (edm::Exception const&) {
      throwBadHistogram(booking.name, "cut", "\"" + cutText + "\" does not compile");
    }
    // tableSlot may add a table to the module's lists while this is built.
    HistogramSource source{tableSlot(histogram.getParameter<edm::InputTag>("table")),
                           histogram.getParameter<std::string>("column"),
                           std::nullopt,
                           histogram.getParameter<std::string>("yColumn"),
                           std::move(*cut),
                           parseRows(booking.name, histogram.getParameter<std::string>("rows"))};
    if (source.column.empty()) throwBadHistogram(booking.name, "column", "no column named");
    if (booking.twoDimensional()) {
      auto const yTag = histogram.getParameter<edm::InputTag>("yTable");
      // Without a yTable, y comes from the x table. Naming the same tag explicitly has the same
      // effect, since tableSlot returns the slot it already has.
      source.yTable = yTag.label().empty() ? source.table : tableSlot(yTag);
    } else if (!histogram.getParameter<edm::InputTag>("yTable").label().empty()) {
      throwBadHistogram(booking.name, "yTable", "is set, but 'yColumn' is not");
    }
    return source;
  }

  // Gives each distinct tag one slot, so a table used by many histograms is declared and fetched
  // once. Histograms on tables A, B and A get the slots 0, 1 and 0. Tags and tokens are appended
  // together and must stay the same length.
  std::size_t tableSlot(edm::InputTag const& tag) {
    for (std::size_t i = 0; i < tableTags_.size(); ++i)
      if (tableTags_[i] == tag) return i;
    tableTags_.push_back(tag);
    tableTokens_.push_back(consumes<pellix::FlatTable>(tag));
    return tableTags_.size() - 1;
  }

  pellix::FlatTable const& tableOf(std::string const& histogram, char const* parameter, std::size_t slot,
                                   std::vector<pellix::FlatTable const*> const& tables) const {
    if (tables[slot] == nullptr)
      throwBadHistogram(histogram, parameter, "the event has no table " + tableTags_[slot].encode());
    return *tables[slot];
  }

  // Looks the column up by name in this event's table, so its position may differ from event to
  // event. The slot serves only to name the table's tag in the error.
  pellix::TableColumnReader columnOf(std::string const& histogram, char const* parameter,
                                     pellix::FlatTable const& table, std::size_t slot, std::string const& name) const {
    std::int32_t const index = table.columnIndex(name);
    if (index < 0)
      throwBadHistogram(
          histogram, parameter,
          "table " + tableTags_[slot].encode() + " (" + table.tableName() + ") has no column '" + name + "'");
    return {table, static_cast<std::uint32_t>(index)};
  }

  // Resolves the tables, the columns and the cut before the row loop, so a wrong column name is
  // reported even for an event whose table has no rows. Then it walks the rows and adds a fill for
  // each one wanted.
  void fillOne(std::uint32_t h, std::vector<pellix::FlatTable const*> const& tables, double weight,
               pellix::HistogramFills& fills) const {
    HistogramSource const& source = sources_[h];
    std::string const& name = bookings_->histograms[h].name;
    pellix::FlatTable const& table = tableOf(name, "table", source.table, tables);
    pellix::TableColumnReader const x = columnOf(name, "column", table, source.table, source.column);
    std::optional<pellix::TableColumnReader> y;
    bool yFromRow = true;  // y of the same row as x, or of the one-row y table
    if (source.yTable) {
      pellix::FlatTable const& yTable = tableOf(name, "yTable", *source.yTable, tables);
      yFromRow = *source.yTable == source.table;
      // With two different tables there is no row-by-row match, so the single y value is paired
      // with every x. A y table with no rows is an error as well.
      if (!yFromRow && yTable.rowCount() != 1)
        throwBadHistogram(name, "yTable",
                          "table " + yTable.tableName() + " has " + std::to_string(yTable.rowCount()) +
                              " rows: a 2-D histogram over two tables takes y " + "from a one-row table");
      y = columnOf(name, "yColumn", yTable, *source.yTable, source.yColumn);
    }
    std::string missing;
    // An empty result means that the cut uses a column this table lacks; `missing` then holds its
    // name for the message.
    std::optional<pellix::TableRowCut::Bound> const cut = source.cut.bind(table, missing);
    if (!cut) throwBadHistogram(name, "cut", "table " + table.tableName() + " has no column '" + missing + "'");
    // Counts the rows that passed the cut so far, so `rows` refers to the selected rows and not to
    // positions in the table.
    std::uint32_t selected = 0;
    for (std::uint32_t row = 0; row < table.rowCount(); ++row) {
      if (!(*cut)(row)) continue;
      // If rows 1, 3 and 4 pass the cut and row 1 is asked for, table row 1 is met with selected
      // at 0 and table row 3 with selected at 1, so row 3 is filled. If too few rows pass, nothing
      // is filled.
      if (source.row == kAllRows || selected == source.row)
        fills.add(h, x(row), y ? (*y)(yFromRow ? row : 0) : 0.0, weight);
      // Ends the loop after the wanted row. With kAllRows it does not trigger, because the count
      // stays below that number for every row index the loop can reach.
      if (selected++ == source.row) break;
    }
  }

  // Parallel to bookings_->histograms.
  std::vector<HistogramSource> sources_;
  std::vector<edm::InputTag> tableTags_;
  std::vector<edm::EDGetTokenT<pellix::FlatTable>> tableTokens_;
  // The encoded tag, kept for the error message in produce().
  std::string fitTag_;
  edm::EDGetTokenT<WCFit> fitToken_;
  EventWeight weight_;
  std::shared_ptr<pellix::HistogramBookings const> bookings_;
  edm::EDPutTokenT<pellix::HistogramFills> fillsToken_;
};

DEFINE_FWK_MODULE(TableHistogramProducer);
