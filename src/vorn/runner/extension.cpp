// A front-end's hooks into the runner's top-level flow.
#include "vorn/runner/extension.hpp"

#include <atomic>

namespace vorn::runner {
namespace {

std::atomic<const RunnerExtension*> g_extension{nullptr};

}  // namespace

void install_runner_extension(const RunnerExtension* extension) { g_extension.store(extension); }

const RunnerExtension* runner_extension() { return g_extension.load(); }

}  // namespace vorn::runner
