// Context attached to the failures raised while it is in scope.
#include "vorn/rt/context.hpp"

namespace vorn::rt {

namespace detail {
constinit thread_local ContextFrame* t_innermost_context = nullptr;
}  // namespace detail

void append_context(TextBuffer& message) {
  // Frames are linked from the innermost outwards; the text lists them the
  // other way round, as they were entered; a recursion does it, a stack
  // being a few frames deep.
  struct Lines {
    static void write(const ContextFrame* frame, TextBuffer& out) {
      if (frame == nullptr) return;
      write(frame->outer(), out);
      out.append("\ncontext: ");
      frame->render(out);
    }
  };
  Lines::write(innermost_context(), message);
}

}  // namespace vorn::rt
