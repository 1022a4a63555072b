#pragma once
// Conditions ("event setup"): records of typed data objects, valid for a
// run or luminosity block. A record type is declared as
//   class LHCInfoRcd : public edm::eventsetup::EventSetupRecordImplementation<LHCInfoRcd> {};
// and read in a module through a token:
//   token_ = esConsumes<LHCInfo, LHCInfoRcd>();
//   LHCInfo const& info = setup.getData(token_);      // or setup.get<LHCInfoRcd>().get(token_)
// Sources fill them (InputSource::updateConditions) with
//   setup.put<LHCInfoRcd>(std::make_shared<LHCInfo const>(...));
// A missing record throws vorn::Exception("NoRecord"); a record without the
// data throws edm::Exception(ProductNotFound).

#include "framework/interface/ClassName.h"
#include "framework/interface/EDGetToken.h"

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>

namespace edm {

template <class T>
class ESHandle {
public:
  ESHandle() = default;
  explicit ESHandle(T const* data) : data_(data) {}
  bool isValid() const noexcept { return data_ != nullptr; }
  T const* product() const noexcept { return data_; }
  T const& operator*() const { return *data_; }
  T const* operator->() const { return data_; }

private:
  T const* data_ = nullptr;
};

namespace eventsetup {

class EventSetupRecord {
public:
  virtual ~EventSetupRecord() = default;

  // Null when the record holds no T under `label`.
  template <class T>
  T const* find(std::string const& label = "") const {
    auto it = data_.find({std::type_index(typeid(T)), label});
    return it == data_.end() ? nullptr : static_cast<T const*>(it->second.get());
  }
  template <class T>
  void add(std::shared_ptr<T const> data, std::string const& label) {
    data_[{std::type_index(typeid(T)), label}] = std::move(data);
  }

protected:
  [[noreturn]] static void throwNoData(std::string const& dataClass, std::string const& label,
                                       std::string const& recordClass);

private:
  std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void const>> data_;
};

template <class R>
class EventSetupRecordImplementation : public EventSetupRecord {
public:
  template <class T>
  T const& get(ESGetToken<T, R> const& token) const {
    T const* data = find<T>(token.label());
    if (!data) throwNoData(ClassName<T>::name(), token.label(), ClassName<R>::name());
    return *data;
  }
  template <class T>
  ESHandle<T> getHandle(ESGetToken<T, R> const& token) const {
    return ESHandle<T>(&get(token));
  }
};

}  // namespace eventsetup

class EventSetup {
public:
  // The record R; throws vorn::Exception("NoRecord") when the job has none.
  template <class R>
  R const& get() const {
    if (R const* record = tryToGet<R>()) return *record;
    throwNoRecord(ClassName<R>::name());
  }
  template <class R>
  R const* tryToGet() const {
    auto it = records_.find(std::type_index(typeid(R)));
    return it == records_.end() ? nullptr : static_cast<R const*>(it->second.get());
  }

  template <class T, class R>
  T const& getData(ESGetToken<T, R> const& token) const {
    return get<R>().get(token);
  }
  template <class T, class R>
  ESHandle<T> getHandle(ESGetToken<T, R> const& token) const {
    return ESHandle<T>(&getData(token));
  }

  // Adds (or replaces) data in record R, creating the record when needed.
  // Records are shared between copies of the setup and copied on write, so
  // blocks already running keep the data they started with.
  template <class R, class T>
  void put(std::shared_ptr<T const> data, std::string const& label = "") {
    auto it = records_.find(std::type_index(typeid(R)));
    auto record =
        it == records_.end() ? std::make_shared<R>() : std::make_shared<R>(static_cast<R const&>(*it->second));
    record->template add<T>(std::move(data), label);
    records_[std::type_index(typeid(R))] = std::move(record);
  }
  template <class R>
  void erase() {
    records_.erase(std::type_index(typeid(R)));
  }

private:
  [[noreturn]] static void throwNoRecord(std::string const& recordClass);

  std::map<std::type_index, std::shared_ptr<eventsetup::EventSetupRecord const>> records_;
};

}  // namespace edm
