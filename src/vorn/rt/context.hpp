// Context attached to the failures raised while it is in scope.
//
//   VORN_CONTEXT("format", args...);
//
// declares, in the enclosing block, a context whose formatted text is added
// to the message of every assertion or check that fails on this thread while
// the block runs, one line each, the outermost context first:
//   "check `left == right` failed\n  left: 2\n right: 3\ncontext: row 4"
// So it shows in the failure report, and it is part of the failure message
// that `vorn::expect_failure("text")` is matched against. Contexts nest (an
// inner block's follows its outer block's) and are per thread: a thread the
// test starts begins with none. A context whose block has ended is gone.
//
// Nothing is formatted while assertions hold: the context keeps the format
// and its arguments, an lvalue by reference (so that a failure shows the
// value it has then: the loop counter of the iteration that failed) and a
// temporary by value, and formats them only when a failure is reported (an
// lvalue inside a temporary, `load()[0]`, would be gone by then). The format
// is checked at compile time, and `{}` shows an argument as `vorn::format`
// does.
//
// The contexts of a thread are a stack of frames, linked from the innermost
// outwards through the frames themselves, which live in the blocks that
// declared them: entering and leaving a block costs two pointer stores. The
// GoogleTest front-end's SCOPED_TRACE pushes its frames onto the same stack,
// so a vorn assertion shows a trace as context, and a GoogleTest failure
// lists a VORN_CONTEXT among its trace lines. A running VORN_SECTION is a
// frame of the stack too (section.hpp), whose line reads "section: {name}".
#pragma once

#include "vorn/rt/diagnostics.hpp"
#include "vorn/rt/format.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"
#include "vorn/rt/traits.hpp"

VORN_DETAIL_QUIET_BEGIN

namespace vorn::rt {

// One context in force on the current thread. It enters the thread's stack
// when constructed and leaves it when destroyed, so it must be destroyed on
// the thread and in the reverse order of its construction, as a block's
// local variables are. Its line in a failure's message starts with its label
// ("context: ..."; a VORN_SECTION's frame is labelled "section").
class ContextFrame {
 public:
  // Writes the frame's text.
  using Render = void (*)(const ContextFrame& frame, TextBuffer& out);

  ContextFrame(vorn::detail::SourceSite site, Render renderer, const char* label = "context") noexcept;
  ~ContextFrame();
  ContextFrame(const ContextFrame&) = delete;
  ContextFrame& operator=(const ContextFrame&) = delete;

  // The frame in force where this one was made (null for the outermost).
  const ContextFrame* outer() const noexcept { return outer_; }
  vorn::detail::SourceSite where() const noexcept { return where_; }
  const char* label() const noexcept { return label_; }
  void render(TextBuffer& out) const { render_(*this, out); }

 private:
  ContextFrame* const outer_;
  const vorn::detail::SourceSite where_;
  const Render render_;
  const char* const label_;
};

namespace detail {
// The current thread's innermost frame. Constant-initialised, so that
// reaching it from a test file needs no call.
extern constinit thread_local ContextFrame* t_innermost_context;
}  // namespace detail

inline ContextFrame::ContextFrame(vorn::detail::SourceSite site, Render renderer,
                                  const char* label) noexcept
    : outer_(detail::t_innermost_context), where_(site), render_(renderer), label_(label) {
  detail::t_innermost_context = this;
}

inline ContextFrame::~ContextFrame() { detail::t_innermost_context = outer_; }

// The current thread's innermost frame, null when none is in force.
inline const ContextFrame* innermost_context() noexcept { return detail::t_innermost_context; }

// Appends "\n{label}: {text}" to `message` for each frame in force on the
// current thread, the outermost first; nothing when there is none, or when
// called while this thread writes them already (by a failure that a text's
// printer raised).
void append_context(TextBuffer& message);

// Calls `line(state, frame, text)` for each frame in force on the current
// thread, the innermost first, with its text; likewise nothing while this
// thread writes them already.
void visit_contexts(void (*line)(void* state, const ContextFrame& frame, TextRef text), void* state);

}  // namespace vorn::rt

namespace vorn::detail {

// An argument of a context: an lvalue is referred to, a temporary is kept.
template <class T>
struct ContextReference {
  const T* value;
};

template <class T>
constexpr auto context_hold(T&& value) {
  if constexpr (rt::traits::is_lvalue_reference_v<T>)
    return ContextReference<rt::traits::remove_reference_t<T>>{__builtin_addressof(value)};
  else
    return rt::traits::remove_cvref_t<T>(static_cast<T&&>(value));
}

template <class T>
constexpr const T& context_value(const ContextReference<T>& held) {
  return *held.value;
}
template <class T>
constexpr const T& context_value(const T& held) {
  return held;
}

template <class Text>
struct ContextText {
  Text write_text;
};

// A frame whose text is a format and its arguments, formatted on demand by
// `Text` (a closure holding them). The closure is a base ahead of the frame,
// so that the frame enters the stack only once its text can be written.
template <class Text>
class Context : private ContextText<Text>, public rt::ContextFrame {
 public:
  Context(SourceSite site, Text text)
      : ContextText<Text>{static_cast<Text&&>(text)}, ContextFrame(site, &render_text) {}

 private:
  static void render_text(const ContextFrame& frame, rt::TextBuffer& out) {
    static_cast<const Context&>(frame).write_text(out);
  }
};

struct ContextSite {
  SourceSite where;

  template <class... Args>
  auto make(FormatString<sizeof...(Args)> fmt, Args&&... args) const {
    auto text = [fmt, ... held = context_hold(static_cast<Args&&>(args))](rt::TextBuffer& out) {
      format_into(out, fmt, context_value(held)...);
    };
    return Context<decltype(text)>(where, static_cast<decltype(text)&&>(text));
  }
};

}  // namespace vorn::detail

VORN_DETAIL_QUIET_END

#define VORN_DETAIL_CONTEXT_NAME2(n) vorn_detail_context_##n
#define VORN_DETAIL_CONTEXT_NAME(n) VORN_DETAIL_CONTEXT_NAME2(n)

// Object-like, so that the location is the macro's start with either
// compiler (see macro_location.hpp).
#define VORN_CONTEXT \
  const auto VORN_DETAIL_CONTEXT_NAME(__COUNTER__) = ::vorn::detail::ContextSite{VORN_DETAIL_HERE}.make
