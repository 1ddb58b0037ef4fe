// Context attached to the failures raised while it is in scope.
#include "vorn/rt/context.hpp"

namespace vorn::rt {

namespace detail {
constinit thread_local ContextFrame* t_innermost_context = nullptr;
}  // namespace detail

namespace {

// Set while this thread writes its contexts' texts. A failure raised by that
// writing (a printer that asserts) gets no context of its own: it would
// write the same texts again, without end. It unwinds out of the failure
// that was being reported, as a printer's exception does.
thread_local bool t_writing = false;

struct Writing {
  Writing() { t_writing = true; }
  ~Writing() { t_writing = false; }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;
};

}  // namespace

void append_context(TextBuffer& message) {
  if (t_writing) return;
  const Writing writing;
  // Frames are linked from the innermost outwards; the text lists them the
  // other way round, as they were entered; a recursion does it, a stack
  // being a few frames deep.
  struct Lines {
    static void write(const ContextFrame* frame, TextBuffer& out) {
      if (frame == nullptr) return;
      write(frame->outer(), out);
      out.push_back('\n');
      out.append(TextRef(frame->label()));
      out.append(": ", 2);
      frame->render(out);
    }
  };
  Lines::write(innermost_context(), message);
}

void visit_contexts(void (*line)(void* state, const ContextFrame& frame, TextRef text), void* state) {
  if (t_writing) return;
  const Writing writing;
  for (const ContextFrame* frame = innermost_context(); frame != nullptr; frame = frame->outer()) {
    TextBuffer text;
    frame->render(text);
    line(state, *frame, text.view());
  }
}

}  // namespace vorn::rt
