// The names of code as people read them: demangled names, and the current
// thread's stack as the functions on it.
#pragma once

#include <string>

namespace vorn::rt {

// The demangled name of a type from its `typeid(...).name()`, or of a
// function from its symbol; `mangled` itself when it does not demangle.
std::string demangle(const char* mangled);

// Appends "stack backtrace:\n" and "  {i}: {function}\n" per frame of the
// current stack, innermost first, leaving out this function's frame and the
// `skip` frames of its callers. Best effort: a frame whose function cannot be
// named shows its binary and offset, which addr2line resolves. Reads the
// executable's symbol table from its file, since an executable exports few
// of its symbols dynamically.
void append_backtrace(std::string& out, int skip);

}  // namespace vorn::rt
