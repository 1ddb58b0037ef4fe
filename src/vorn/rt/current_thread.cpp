// Thread names and ids.
#include "vorn/rt/current_thread.hpp"

#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace vorn::rt {
namespace {

thread_local std::string t_name;
thread_local bool t_named = false;

// The OS-visible name: at most 15 bytes, cut before an incomplete UTF-8
// sequence.
void set_os_name(std::string_view name) {
  char buf[16];
  std::size_t n = name.size() < 15 ? name.size() : 15;
  if (n < name.size()) {
    // Back off while the first byte left out is a continuation byte.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buf, name.data(), n);
  buf[n] = '\0';
  (void)::pthread_setname_np(::pthread_self(), buf);
}

}  // namespace

std::string_view current_thread_name() {
  return t_named ? std::string_view(t_name) : std::string_view("<unnamed>");
}

void set_current_thread_name(std::string_view name) {
  t_name.assign(name);
  t_named = true;
  // The main thread's OS name is the process's name, which ps, top and pkill
  // show and match: it stays.
  if (::gettid() != ::getpid()) set_os_name(name);
}

pid_t current_thread_id() { return ::gettid(); }

namespace detail {

void name_spawned_thread(std::string name) {
  t_name = std::move(name);
  t_named = true;
  set_os_name(t_name);
}

}  // namespace detail

}  // namespace vorn::rt
