#pragma once
// A plug-in category of the factory tests: widgets turn a set into a text.
#include "framework/interface/ParameterSet.h"

#include <functional>
#include <string>

using WidgetMaker = std::function<std::string(edm::ParameterSet const&)>;
