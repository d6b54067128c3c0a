#pragma once
// Pivotra's graph keeps its samples in the starters' shared store.
#include "common/LiveGraph.h"

namespace pivotra {
using velstra::GraphStateText;
using velstra::GraphWalkTimes;
using velstra::GraphWalkValues;
using velstra::LiveGraph;
} // namespace pivotra
