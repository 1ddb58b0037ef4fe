// Sections: branches of one test body, each run in a pass of its own.
#include "vorn/rt/section.hpp"

#include <exception>
#include <new>

#include "vorn/rt/section_tree.hpp"

namespace vorn::detail {
namespace {

void render_section(const rt::ContextFrame& frame, rt::TextBuffer& out);

}  // namespace

Section::Frame::Frame(SourceSite where, rt::SectionNode* entered)
    : ContextFrame(where, &render_section, "section"), node(entered) {}

namespace {

void render_section(const rt::ContextFrame& frame, rt::TextBuffer& out) {
  // Every frame rendered here is a section's: the function is theirs alone.
  static_cast<const Section::Frame&>(frame).node->write_shown(out);
}

}  // namespace

Section::Section(SourceSite where, rt::TextRef name) : node_(rt::SectionTree::enter(where, name)) {
  if (node_ == nullptr) return;
  exceptions_ = std::uncaught_exceptions();
  ::new (static_cast<void*>(&frame_)) Frame(where, node_);
}

Section::~Section() {
  if (node_ == nullptr) return;
  frame_.~Frame();
  rt::SectionTree::leave(node_, std::uncaught_exceptions() > exceptions_);
}

}  // namespace vorn::detail
