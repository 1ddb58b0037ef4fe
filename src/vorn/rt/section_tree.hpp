// The tree of one test's sections, and the passes of its body that run them.
//
// The runner makes a tree on the thread that runs a test's body and calls
// the body once for each pass, between `begin_pass` and `end_pass`, until
// `end_pass` says the tree is done. A pass enters, at each depth, the first
// section it reaches that is not done, unless it is on its way to its aim;
// once a section has ended, the pass enters no other. The first pass has no
// aim; every later one is aimed at the first section not done, found by
// going down from the body through the first section not done at each depth:
// it enters the sections on the way there (passing the others by) and,
// inside the aim, again the first section not done at each depth.
//
// A section is done when it has run to its end with every section found in
// it done, or when an exception (a failure, a skip) came out of it: the
// first section an exception leaves loses what it had left to run, while
// the sections around it, left with sections still to find, are run again
// by later passes. The body itself is done once a pass has returned with
// every section found in it done. A body without sections runs once.
//
// A body must reach the same sections on every pass. A pass that returned
// without reaching its aim, or that found a new section in a block that an
// earlier pass had run to its end, fails the test with a message naming the
// section and the passes, and ends the passes. A pass that changed nothing
// (found no section, finished none: one that failed on its way to its aim)
// ends them too, with a note in the test's output naming the sections left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"

namespace vorn::rt {

class SectionNode {
 public:
  SectionNode(SectionNode* parent, std::string name, vorn::detail::SourceSite where,
              std::uint32_t occurrence, std::uint32_t found_on_pass);

  SectionNode* const parent;
  const std::string name;
  const vorn::detail::SourceSite where;
  // 1 for the first reach of this position and name in the parent in a
  // pass, 2 for the next, ...
  const std::uint32_t occurrence;
  const std::uint32_t found_on_pass;

  std::vector<std::unique_ptr<SectionNode>> children;
  bool done = false;
  // Run to its end normally (on this pass, the first time): every section
  // in it has been found.
  std::uint32_t traversed_on_pass = 0;
  // The pass that last reached it, and where its children are expected next
  // in that pass (the order they were found in).
  std::uint32_t reached_on_pass = 0;
  std::size_t next_child = 0;
  // Left by an exception (or a skip) on the pass that last entered it.
  bool unwound = false;

  // "name", or "name #2" for the second reach of the same position and name.
  void write_shown(TextBuffer& out) const;
};

class SectionTree {
 public:
  // Installed on the calling thread for the object's life. `refusal`, when
  // given, is why this body cannot have sections: entering one raises a
  // failure saying so.
  explicit SectionTree(const char* refusal = nullptr);
  ~SectionTree();
  SectionTree(const SectionTree&) = delete;
  SectionTree& operator=(const SectionTree&) = delete;

  void begin_pass();
  // After a pass: true when another one is due. `unwound`: the pass ended by
  // a failure, an exception or a skip rather than by returning. A pass that
  // broke the tree's rules (above) has its failure reported and recorded on
  // the running test here.
  bool end_pass(bool unwound);

  // The pass running on this thread (1, 2, ...), 0 outside any test's body.
  static std::uint32_t current_pass();

  // For VORN_SECTION (section.hpp): the section to enter at `where` with
  // `name`, or null when this pass skips it; raises a failure where a
  // section cannot be had.
  static SectionNode* enter(vorn::detail::SourceSite where, TextRef name);
  // The section entered last has ended, `unwinding` when by an exception.
  static void leave(SectionNode* node, bool unwinding);

 private:
  friend void append_ended_sections(TextBuffer& message, bool at_boundary);

  // What the passes have done so far: a pass that changes none of it ends
  // them.
  struct Progress {
    std::size_t found = 0;
    std::size_t done = 0;
    bool traversed = false;
  };

  SectionNode* reach(vorn::detail::SourceSite where, TextRef name);
  void fail_rules(const std::string& message, vorn::detail::SourceSite where);
  Progress progress() const;
  // Says in the test's output which sections no pass ran.
  void note_not_run() const;

  SectionTree* const previous_;
  const char* const refusal_;
  SectionNode root_;
  std::uint32_t pass_ = 0;
  // The section this pass is aimed at (the root on the first pass), and the
  // path to it.
  std::vector<SectionNode*> aim_;
  // The sections the pass entered, outermost first; the first `in_force_`
  // of them are running.
  std::vector<SectionNode*> path_;
  std::size_t in_force_ = 0;
  bool in_pass_ = false;
  bool aim_reached_ = false;
  bool ended_one_ = false;  // a section ended on this pass
  bool unwinding_ = false;  // the section left last was left by an exception
  Progress progress_;
  bool broken_ = false;     // a rule was broken: no further pass
};

// Appends a line for the sections of the pass running on this thread that
// have ended: "\nafter section: {a} / {b}", the outermost first. Nothing
// outside a pass, or while every section the pass entered is in force.
// `at_boundary`: for an exception that has reached the body's end, the
// sections it unwound out of come first, a line "\nsection: {name}" each, as
// they would have shown had it been raised as a failure there.
void append_ended_sections(TextBuffer& message, bool at_boundary);

}  // namespace vorn::rt
