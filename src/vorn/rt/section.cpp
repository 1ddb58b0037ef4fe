// Sections: branches of one test body, each run in a pass of its own.
#include "vorn/rt/section.hpp"

#include <exception>
#include <new>

#include "vorn/rt/context.hpp"
#include "vorn/rt/section_tree.hpp"

namespace vorn::detail {
namespace {

// An entered section: a frame of the thread's context stack whose text is
// the section's name.
struct SectionFrame : rt::ContextFrame {
  SectionFrame(SourceSite where, rt::SectionNode* entered)
      : ContextFrame(where, &render, "section"), node(entered), exceptions(std::uncaught_exceptions()) {}

  static void render(const rt::ContextFrame& frame, rt::TextBuffer& out) {
    static_cast<const SectionFrame&>(frame).node->write_shown(out);
  }

  rt::SectionNode* const node;
  const int exceptions;  // in flight when entered
};

}  // namespace

Section::Section(SourceSite where, rt::TextRef name) {
  static_assert(sizeof(SectionFrame) <= sizeof(frame_) && alignof(SectionFrame) <= alignof(void*));
  rt::SectionNode* const node = rt::SectionTree::enter(where, name);
  if (node == nullptr) return;
  ::new (static_cast<void*>(frame_)) SectionFrame(where, node);
  entered_ = true;
}

Section::~Section() {
  if (!entered_) return;
  auto* frame = std::launder(reinterpret_cast<SectionFrame*>(frame_));
  rt::SectionNode* const node = frame->node;
  const bool unwinding = std::uncaught_exceptions() > frame->exceptions;
  frame->~SectionFrame();
  rt::SectionTree::leave(node, unwinding);
}

}  // namespace vorn::detail
