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

    bool compatible(const SingleColumn& other) const { return name == other.name; }
    void merge(const SingleColumn& other) { value += other.value; }
  };

  template <typename T>
  struct SingleWithNormColumn {
    std::string name;
    std::string doc;
    T value;
    T norm;  // weight of the value

    bool compatible(const SingleWithNormColumn& other) const { return name == other.name; }
    void merge(const SingleWithNormColumn& other) {
      const T sum = norm + other.norm;
      value = sum != 0 ? (value * norm + other.value * other.norm) / sum : 0;
      norm = sum;
    }
  };

  template <typename T>
  struct VectorColumn {
    std::string name;
    std::string doc;
    std::vector<T> values;

    bool compatible(const VectorColumn& other) const {
      return name == other.name && values.size() == other.values.size();
    }
    void merge(const VectorColumn& other) {
      for (std::size_t i = 0; i < values.size(); ++i) values[i] += other.values[i];
    }
  };

  template <typename T>
  struct VectorWithNormColumn {
    std::string name;
    std::string doc;
    std::vector<T> values;
    T norm;  // weight shared by all values

    bool compatible(const VectorWithNormColumn& other) const {
      return name == other.name && values.size() == other.values.size();
    }
    void merge(const VectorWithNormColumn& other) {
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

  void addSingleInt(const std::string& name, const std::string& doc, long long value);
  void addSingleFloat(const std::string& name, const std::string& doc, double value);
  void addSingleFloatWithNorm(const std::string& name, const std::string& doc, double value, double norm);
  void addVectorInt(const std::string& name, const std::string& doc, std::vector<long long> values);
  void addVectorFloat(const std::string& name, const std::string& doc, std::vector<double> values);
  void addVectorFloatWithNorm(const std::string& name, const std::string& doc, std::vector<double> values,
                              double norm);

  const std::vector<FloatColumn>& singleFloatColumns() const { return singleFloatColumns_; }
  const std::vector<VFloatColumn>& vectorFloatColumns() const { return vectorFloatColumns_; }
  const std::vector<FloatWithNormColumn>& singleFloatWithNormColumns() const { return singleFloatWithNormColumns_; }
  const std::vector<VFloatWithNormColumn>& vectorFloatWithNormColumns() const { return vectorFloatWithNormColumns_; }
  const std::vector<IntColumn>& singleIntColumns() const { return singleIntColumns_; }
  const std::vector<VIntColumn>& vectorIntColumns() const { return vectorIntColumns_; }

  // Merges another fragment of the same block into this one; columns met for
  // the first time are appended. Throws "LogicError" on incompatible columns.
  bool mergeProduct(const MergeableCounterTable& other);

private:
  std::vector<FloatColumn> singleFloatColumns_;
  std::vector<VFloatColumn> vectorFloatColumns_;
  std::vector<FloatWithNormColumn> singleFloatWithNormColumns_;
  std::vector<VFloatWithNormColumn> vectorFloatWithNormColumns_;
  std::vector<IntColumn> singleIntColumns_;
  std::vector<VIntColumn> vectorIntColumns_;
};

}  // namespace pellix
