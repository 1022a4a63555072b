#pragma once
// Services of the job (the job report, ...), reached from modules with
//   edm::Service<edm::JobReport> report;
//   report->eventWrittenToFile(token, run, event);
// The runner installs them for the job; tests install their own with
// ServiceRegistry::Install. Asking for a service that is not installed
// throws edm::Exception(NotFound) naming its type.

#include "framework/interface/ClassName.h"

#include <memory>
#include <string>
#include <typeindex>

namespace edm {

class ServiceRegistry {
public:
  // Makes `service` the job's T while it lives; restores the previous one after.
  template <class T>
  class Install {
  public:
    explicit Install(std::shared_ptr<T> service) : previous_(swap(typeid(T), std::move(service))) {}
    ~Install() { swap(typeid(T), std::static_pointer_cast<T>(previous_)); }
    Install(Install const&) = delete;
    Install& operator=(Install const&) = delete;

  private:
    std::shared_ptr<void> previous_;
  };

  static void* find(std::type_info const& type);

private:
  static std::shared_ptr<void> swap(std::type_info const& type, std::shared_ptr<void> service);
};

[[noreturn]] void throwMissingService(std::string const& className);

template <class T>
class Service {
public:
  Service() : service_(static_cast<T*>(ServiceRegistry::find(typeid(T)))) {}
  bool isAvailable() const noexcept { return service_ != nullptr; }
  T* operator->() const { return &get(); }
  T& operator*() const { return get(); }

private:
  T& get() const {
    if (!service_) throwMissingService(ClassName<T>::name());
    return *service_;
  }
  T* service_;
};

}  // namespace edm
