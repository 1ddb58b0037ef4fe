// The project's own printing helper, named like a header of the runner's.
#pragma once

#include <string>

#define CONSUMER_OWN_RT_PRINT 1

namespace consumer {

inline std::string print(int laps) { return std::to_string(laps) + " laps"; }

}  // namespace consumer
