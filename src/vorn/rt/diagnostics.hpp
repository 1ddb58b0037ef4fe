// The compiler warnings that a user's strictest settings (Clang's
// -Weverything) raise on our headers' own code, kept quiet between
// VORN_DETAIL_QUIET_BEGIN and VORN_DETAIL_QUIET_END so that a test file
// builds with them and -Werror when the headers are on a plain -I path
// (add_subdirectory, pkg-config from a prefix of one's own, Bazel), not only
// as system headers. The registrations our macros write into the user's file
// are wrapped too: a test's registration is a global constructor by design.
//
// Each is a rule for code one writes, not for a library's internals: array
// and pointer indexing (-Wunsafe-buffer-usage), consteval in a C++20-only
// header (-Wc++20-compat), the exact compare at the heart of a float
// assertion (-Wfloat-equal), and static registries (-Wglobal-constructors,
// -Wexit-time-destructors).
#pragma once

#if defined(__clang__)
#define VORN_DETAIL_QUIET_BEGIN                                      \
  _Pragma("clang diagnostic push")                                   \
  _Pragma("clang diagnostic ignored \"-Wunknown-warning-option\"")   \
  _Pragma("clang diagnostic ignored \"-Wunsafe-buffer-usage\"")      \
  _Pragma("clang diagnostic ignored \"-Wc++20-compat\"")             \
  _Pragma("clang diagnostic ignored \"-Wfloat-equal\"")              \
  _Pragma("clang diagnostic ignored \"-Wglobal-constructors\"")      \
  _Pragma("clang diagnostic ignored \"-Wexit-time-destructors\"")
#define VORN_DETAIL_QUIET_END _Pragma("clang diagnostic pop")
#else
#define VORN_DETAIL_QUIET_BEGIN
#define VORN_DETAIL_QUIET_END
#endif
