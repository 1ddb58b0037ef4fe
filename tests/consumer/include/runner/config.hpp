// The project's own configuration, named like a header of the runner's.
#pragma once

#define CONSUMER_OWN_RUNNER_CONFIG 1

namespace consumer {

struct RunnerConfig {
  int laps = 3;
};

}  // namespace consumer
