#pragma once
#include "framework/interface/OutputModule.h"
