// The current thread's name and OS id, as failure and crash reports show
// them.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace vorn::rt {

// The current thread's full name ("main" for the main thread once the process
// entry has named it; "<unnamed>" for a thread nobody named).
std::string_view current_thread_name();
// Names the current thread (full name, and the OS-visible 15-byte name; the
// main thread keeps its OS name, which is the process's name).
void set_current_thread_name(std::string_view name);
// The OS id of the current thread (gettid).
pid_t current_thread_id();

namespace detail {

// For `spawn_thread`, on the thread it started (never the main thread):
// takes `name` as the thread's full name and sets the OS-visible one.
void name_spawned_thread(std::string name);

}  // namespace detail

}  // namespace vorn::rt
