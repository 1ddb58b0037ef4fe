// The tree of one test's sections, and the passes of its body that run them.
#include "vorn/rt/section_tree.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "vorn/rt/check.hpp"
#include "vorn/rt/format.hpp"
#include "vorn/rt/raise.hpp"

namespace vorn::rt {
namespace {

// The tree of the body running on this thread, null elsewhere.
thread_local SectionTree* t_tree = nullptr;

bool same_site(vorn::detail::SourceSite a, vorn::detail::SourceSite b) {
  return a.line() == b.line() && a.column() == b.column() &&
         (a.file_name() == b.file_name() || std::strcmp(a.file_name(), b.file_name()) == 0);
}

bool is(const SectionNode& node, vorn::detail::SourceSite where, TextRef name) {
  return same_site(node.where, where) && node.name.size() == name.size &&
         std::memcmp(node.name.data(), name.data, name.size) == 0;
}

std::string quoted(const SectionNode& node) {
  TextBuffer shown;
  node.write_shown(shown);
  return "\"" + std::string(shown.data(), shown.size()) + "\"";
}

[[noreturn]] void refuse(const char* why, TextRef name, vorn::detail::SourceSite where) {
  std::string message = why;
  message += ": ";
  message.append(name.data, name.size);
  raise_failure(message, where);
}

}  // namespace

SectionNode::SectionNode(SectionNode* parent_node, std::string section_name,
                         vorn::detail::SourceSite site, std::uint32_t occurrence_here,
                         std::uint32_t pass)
    : parent(parent_node),
      name(std::move(section_name)),
      where(site),
      occurrence(occurrence_here),
      found_on_pass(pass) {}

void SectionNode::write_shown(TextBuffer& out) const {
  out.append(name.data(), name.size());
  if (occurrence > 1) {
    out.append(" #", 2);
    out.append_unsigned(occurrence);
  }
}

SectionTree::SectionTree(const char* refusal)
    : previous_(t_tree), refusal_(refusal), root_(nullptr, std::string(), {}, 1, 0) {
  t_tree = this;
}

SectionTree::~SectionTree() { t_tree = previous_; }

void SectionTree::begin_pass() {
  ++pass_;
  in_pass_ = true;
  root_.reached_on_pass = pass_;
  root_.next_child = 0;
  path_.clear();
  in_force_ = 0;
  ended_one_ = false;
  unwinding_ = false;
  aim_reached_ = aim_.empty();
}

bool SectionTree::end_pass(bool unwound) {
  in_pass_ = false;
  if (root_.children.empty()) return false;  // no sections: one pass
  if (!unwound && root_.traversed_on_pass == 0) root_.traversed_on_pass = pass_;
  if (broken_) return false;
  if (!aim_reached_ && !unwound) {
    const SectionNode& aim = *aim_.back();
    fail_rules("VORN_SECTION " + quoted(aim) + " was not reached on pass " + std::to_string(pass_) +
                   " (pass " + std::to_string(aim.found_on_pass) +
                   " found it): a test body must reach the same sections on every pass",
               aim.where);
    return false;
  }
  const Progress now = progress();
  const bool moved = now.done > progress_.done || now.found > progress_.found ||
                     (root_.traversed_on_pass != 0) != progress_.traversed;
  progress_ = now;
  if (!moved) {
    // Failed (or skipped) on its way to its aim, as the one before: the test
    // has failed, and the passes left would fail alike.
    note_not_run();
    return false;
  }
  // The aim: down from the body, the first section not done at each depth;
  // inside it, or in the body or a section whose end no pass has reached,
  // the pass enters the first section that is not done.
  aim_.clear();
  for (SectionNode* node = &root_;;) {
    SectionNode* next = nullptr;
    for (const std::unique_ptr<SectionNode>& child : node->children) {
      if (!child->done) {
        next = child.get();
        break;
      }
    }
    if (next == nullptr) break;
    aim_.push_back(next);
    node = next;
  }
  return !aim_.empty() || root_.traversed_on_pass == 0;
}

SectionTree::Progress SectionTree::progress() const {
  Progress counted;
  counted.traversed = root_.traversed_on_pass != 0;
  struct Count {
    static void in(const SectionNode& node, Progress& p) {
      for (const std::unique_ptr<SectionNode>& child : node.children) {
        ++p.found;
        if (child->done) ++p.done;
        in(*child, p);
      }
    }
  };
  Count::in(root_, counted);
  return counted;
}

void SectionTree::note_not_run() const {
  std::string names;
  std::size_t count = 0;
  struct Leaves {
    static void in(const SectionNode& node, std::string& out, std::size_t& n, std::string path) {
      for (const std::unique_ptr<SectionNode>& child : node.children) {
        if (child->done) continue;
        TextBuffer shown;
        child->write_shown(shown);
        std::string here = path.empty() ? std::string(shown.data(), shown.size())
                                        : path + " / " + std::string(shown.data(), shown.size());
        bool has_open_child = false;
        for (const std::unique_ptr<SectionNode>& c : child->children) has_open_child |= !c->done;
        if (has_open_child) {
          in(*child, out, n, here);
          continue;
        }
        if (n++ > 0) out += ", ";
        out += here;
      }
    }
  };
  Leaves::in(root_, names, count, std::string());
  if (count == 0) return;
  vorn::detail::print_line(
      "note: sections not run, since the pass aimed at them failed before reaching them: " + names,
      false);
}

std::uint32_t SectionTree::current_pass() {
  const SectionTree* tree = t_tree;
  return tree != nullptr && tree->in_pass_ ? tree->pass_ : 0;
}

SectionNode* SectionTree::enter(vorn::detail::SourceSite where, TextRef name) {
  SectionTree* tree = t_tree;
  if (tree == nullptr || !tree->in_pass_)
    refuse("VORN_SECTION outside the thread that runs a test's body", name, where);
  if (tree->refusal_ != nullptr) refuse(tree->refusal_, name, where);
  return tree->reach(where, name);
}

SectionNode* SectionTree::reach(vorn::detail::SourceSite where, TextRef name) {
  SectionNode& parent = in_force_ > 0 ? *path_[in_force_ - 1] : root_;
  std::vector<std::unique_ptr<SectionNode>>& children = parent.children;
  // A body reaches its sections in the same order on every pass: the next one
  // expected is nearly always the one reached.
  SectionNode* node = nullptr;
  std::size_t at = parent.next_child;
  if (at < children.size() && children[at]->reached_on_pass != pass_ && is(*children[at], where, name)) {
    node = children[at].get();
  } else {
    for (at = 0; at < children.size(); ++at) {
      if (children[at]->reached_on_pass != pass_ && is(*children[at], where, name)) {
        node = children[at].get();
        break;
      }
    }
  }
  if (node == nullptr) {
    std::uint32_t occurrence = 1;
    for (const std::unique_ptr<SectionNode>& child : children) {
      if (is(*child, where, name)) ++occurrence;
    }
    children.push_back(std::make_unique<SectionNode>(&parent, std::string(name.data, name.size),
                                                     where, occurrence, pass_));
    node = children.back().get();
    at = children.size() - 1;
    if (parent.traversed_on_pass != 0) {
      broken_ = true;
      node->done = true;
      raise_failure("VORN_SECTION " + quoted(*node) + " was first reached on pass " +
                        std::to_string(pass_) + ", in a block that pass " +
                        std::to_string(parent.traversed_on_pass) +
                        " ran to its end without it: a test body must reach the same sections on "
                        "every pass",
                    where);
    }
  }
  parent.next_child = at + 1;
  node->reached_on_pass = pass_;

  if (ended_one_ || node->done) return nullptr;
  const std::size_t depth = in_force_;
  if (depth < aim_.size() && node != aim_[depth]) return nullptr;
  // On the way to the aim, or inside it: the first section reached there.
  if (depth + 1 >= aim_.size()) aim_reached_ = true;
  path_.resize(in_force_);
  path_.push_back(node);
  ++in_force_;
  unwinding_ = false;
  node->next_child = 0;
  node->unwound = false;
  return node;
}

void SectionTree::leave(SectionNode* node, bool unwinding) {
  SectionTree* tree = t_tree;
  if (tree == nullptr || tree->in_force_ == 0 || tree->path_[tree->in_force_ - 1] != node) return;
  --tree->in_force_;
  tree->ended_one_ = true;
  // The first section an exception leaves is where it came from: whatever
  // that section had left to run is out of reach of any pass. The sections
  // around it are left with the rest of theirs still to find.
  const bool thrown_here = unwinding && !tree->unwinding_;
  tree->unwinding_ = unwinding;
  node->unwound = unwinding;
  if (!unwinding && node->traversed_on_pass == 0) node->traversed_on_pass = tree->pass_;
  bool all_done = node->traversed_on_pass != 0;
  for (const std::unique_ptr<SectionNode>& child : node->children) all_done = all_done && child->done;
  node->done = thrown_here || all_done;
}

void SectionTree::fail_rules(const std::string& message, vorn::detail::SourceSite where) {
  broken_ = true;
  vorn::detail::fail_check(message, where);
}

void append_ended_sections(TextBuffer& message, bool at_boundary) {
  const SectionTree* tree = t_tree;
  if (tree == nullptr || !tree->in_pass_) return;
  const std::vector<SectionNode*>& path = tree->path_;
  std::size_t at = tree->in_force_;
  if (at_boundary) {
    for (; at < path.size() && path[at]->unwound; ++at) {
      message.append("\nsection: ", 10);
      path[at]->write_shown(message);
    }
  }
  if (at >= path.size()) return;
  message.append("\nafter section: ", 16);
  for (std::size_t i = at; i < path.size(); ++i) {
    if (i > at) message.append(" / ", 3);
    path[i]->write_shown(message);
  }
}

}  // namespace vorn::rt
