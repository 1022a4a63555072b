#pragma once

namespace pellix::bench {

// CPU time of the whole process, in seconds: on a shared machine it counts
// our own work only, where wall time would count the neighbours' too.
double cpuSeconds();

}  // namespace pellix::bench
