/*
 * Keeps counters and sums in six vectors, one for each kind of column, and combines two such sets
 * by column name. The add methods append columns, the accessors hand the vectors out by const
 * reference, and mergeProduct pairs the columns of one table with those of the same kind in
 * another. Each column type brings its own compatible and merge. compatible has to be asked first,
 * because merge checks neither names nor lengths.
 */
#pragma once
#include <string>
#include <vector>

namespace pellix {

// Named counters and sums of a run or luminosity block. The host merges the
// fragments of one block (e.g. read from several files) column by column.
class MergeableCounterTable {
public:
  template <typename T>
  struct SingleColumn {
    std::string name;
    std::string doc;
    T value;

    // The doc text is not compared; after a merge this column keeps its own.
    bool compatible(SingleColumn const& other) const { return name == other.name; }
    void merge(SingleColumn const& other) { value += other.value; }
  };

  template <typename T>
  struct SingleWithNormColumn {
    std::string name;
    std::string doc;
    T value;
    T norm;  // weight of the value

    bool compatible(SingleWithNormColumn const& other) const { return name == other.name; }
    // Forms the mean weighted by the norms: value 2 with norm 1 and value 5 with norm 3 give (2 *
    // 1 + 5 * 3) / 4 = 4.25 with norm 4.
    void merge(SingleWithNormColumn const& other) {
      const T sum = norm + other.norm;
      // A total norm of 0 would divide by zero, so the value becomes 0 then. The formula needs the
      // old norm, which is why norm is assigned afterwards.
      value = sum != 0 ? (value * norm + other.value * other.norm) / sum : 0;
      norm = sum;
    }
  };

  template <typename T>
  struct VectorColumn {
    std::string name;
    std::string doc;
    std::vector<T> values;

    bool compatible(VectorColumn const& other) const {
      return name == other.name && values.size() == other.values.size();
    }
    // Reads other.values up to the length of this column, so both must be equally long; compatible
    // ensures that.
    void merge(VectorColumn const& other) {
      for (std::size_t i = 0; i < values.size(); ++i) values[i] += other.values[i];
    }
  };

  template <typename T>
  struct VectorWithNormColumn {
    std::string name;
    std::string doc;
    std::vector<T> values;
    T norm;  // weight shared by all values

    bool compatible(VectorWithNormColumn const& other) const {
      return name == other.name && values.size() == other.values.size();
    }
    // Elements are averaged one by one with the same pair of norms, so norm may change only after
    // the loop: {1, 3} with norm 1 and {3, 7} with norm 1 give {2, 5} with norm 2.
    void merge(VectorWithNormColumn const& other) {
      const T sum = norm + other.norm;
      for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = sum != 0 ? (values[i] * norm + other.values[i] * other.norm) / sum : 0;
      norm = sum;
    }
  };

  using FloatColumn = SingleColumn<double>;
  using FloatWithNormColumn = SingleWithNormColumn<double>;
  using VFloatColumn = VectorColumn<double>;
  using VFloatWithNormColumn = VectorWithNormColumn<double>;
  using IntColumn = SingleColumn<long long>;
  using VIntColumn = VectorColumn<long long>;

  MergeableCounterTable() = default;

  // Names should be unique within one kind: the add methods append without a lookup, and merging
  // uses the first column whose name matches.
  void addSingleInt(std::string const& name, std::string const& doc, long long value);
  void addSingleFloat(std::string const& name, std::string const& doc, double value);
  void addSingleFloatWithNorm(std::string const& name, std::string const& doc, double value, double norm);
  void addVectorInt(std::string const& name, std::string const& doc, std::vector<long long> values);
  void addVectorFloat(std::string const& name, std::string const& doc, std::vector<double> values);
  void addVectorFloatWithNorm(std::string const& name, std::string const& doc, std::vector<double> values, double norm);

  std::vector<FloatColumn> const& singleFloatColumns() const { return singleFloatColumns_; }
  std::vector<VFloatColumn> const& vectorFloatColumns() const { return vectorFloatColumns_; }
  std::vector<FloatWithNormColumn> const& singleFloatWithNormColumns() const { return singleFloatWithNormColumns_; }
  std::vector<VFloatWithNormColumn> const& vectorFloatWithNormColumns() const { return vectorFloatWithNormColumns_; }
  std::vector<IntColumn> const& singleIntColumns() const { return singleIntColumns_; }
  std::vector<VIntColumn> const& vectorIntColumns() const { return vectorIntColumns_; }

  // Merges another fragment of the same block into this one; columns met for
  // the first time are appended. Throws "LogicError" on incompatible columns.
  bool mergeProduct(MergeableCounterTable const& other);

private:
  std::vector<FloatColumn> singleFloatColumns_;
  std::vector<VFloatColumn> vectorFloatColumns_;
  std::vector<FloatWithNormColumn> singleFloatWithNormColumns_;
  std::vector<VFloatWithNormColumn> vectorFloatWithNormColumns_;
  std::vector<IntColumn> singleIntColumns_;
  std::vector<VIntColumn> vectorIntColumns_;
};

}  // namespace pellix
