#pragma once
// One entry of GlobalVariablesTableProducer's `variables`: a column of
// `type` ("int", "float", "candidatescalarsum", ...) read from product `src`.
#include "framework/interface/InputTag.h"
#include "framework/interface/ParameterSet.h"

#include <string>

namespace pellix::test {

inline edm::ParameterSet globalVariable(std::string const& type, std::string const& doc, std::string const& src) {
  edm::ParameterSet v;
  v.addParameter("type", type);
  v.addParameter("doc", doc);
  v.addParameter<edm::InputTag>("src", edm::InputTag(src));
  return v;
}

}  // namespace pellix::test
