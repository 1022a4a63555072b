#include "framework/interface/EventSetup.h"

#include "framework/interface/Exception.h"

namespace edm {

void EventSetup::throwNoRecord(std::string const& recordClass) {
  throw vorn::Exception("NoRecord") << "No \"" << recordClass << "\" record found in the EventSetup.\n"
                                    << "Please add a source that delivers such a record.\n";
}

namespace eventsetup {
void EventSetupRecord::throwNoData(std::string const& dataClass, std::string const& label,
                                   std::string const& recordClass) {
  throw Exception(errors::ProductNotFound)
      << "No data of type \"" << dataClass << "\" with label \"" << label << "\" in record \"" << recordClass << "\"\n";
}
}  // namespace eventsetup

}  // namespace edm
