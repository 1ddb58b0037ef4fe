// The passes a tree of sections takes, for bodies of several shapes: which
// sections each pass enters, in which order, and how many passes there are.
#include <string>
#include <vector>

#include "vorn/rt/section_tree.hpp"
#include "vorn/test.hpp"

namespace rt::section_tree {

namespace {

// Runs `body` in passes under a tree of its own (it takes the place of the
// running test's while it lives), each pass's trace one entry.
std::vector<std::string> passes_of(void (*body)(std::string& trace)) {
  vorn::rt::SectionTree tree;
  std::vector<std::string> passes;
  bool more = true;
  while (more && passes.size() < 64) {
    tree.begin_pass();
    std::string trace;
    body(trace);
    passes.push_back(trace);
    more = tree.end_pass(false);
  }
  return passes;
}

// Two sections at each depth, from one helper: every reach is its own.
void binary(std::string& trace, int depth) {
  if (depth == 0) return;
  VORN_SECTION("L") {
    trace += 'L';
    binary(trace, depth - 1);
  }
  VORN_SECTION("R") {
    trace += 'R';
    binary(trace, depth - 1);
  }
}

struct Case {
  const char* shape;
  void (*body)(std::string& trace);
  std::vector<std::string> passes;
};

const Case kCases[] = {
    {"no sections", [](std::string& t) { t += "body"; }, {"body"}},
    {"a binary tree three deep", [](std::string& t) { binary(t, 3); },
     {"LLL", "LLR", "LRL", "LRR", "RLL", "RLR", "RRL", "RRR"}},
    {"a loop of named sections, each with two",
     [](std::string& t) {
       for (int i = 0; i < 3; ++i) {
         VORN_SECTION("row {}", i) {
           t += std::to_string(i);
           VORN_SECTION("a") { t += 'a'; }
           VORN_SECTION("b") { t += 'b'; }
         }
       }
     },
     {"0a", "0b", "1a", "1b", "2a", "2b"}},
    {"one name again and again in a loop",
     [](std::string& t) {
       VORN_SECTION("x") {
         for (int i = 0; i < 3; ++i) {
           VORN_SECTION("same") { t += std::to_string(i); }
         }
       }
     },
     {"0", "1", "2"}},
    {"leaves at several depths, code between and after",
     [](std::string& t) {
       t += '<';
       VORN_SECTION("A") {
         VORN_SECTION("A1") { t += "A1"; }
         t += ',';
         VORN_SECTION("A2") {
           VORN_SECTION("A2a") { t += "A2a"; }
           VORN_SECTION("A2b") { t += "A2b"; }
         }
       }
       VORN_SECTION("B") { t += 'B'; }
       t += '>';
     },
     {"<A1,>", "<,A2a>", "<,A2b>", "<B>"}},
    {"sections that never nest anything they reach",
     [](std::string& t) {
       VORN_SECTION("empty") {}
       VORN_SECTION("conditional") {
         if (t.size() > 100) {
           VORN_SECTION("never") { t += "never"; }
         }
       }
       t += '.';
     },
     {".", "."}},
};

}  // namespace

VORN_TEST(each_leaf_gets_one_pass_in_source_order) {
  for (const Case& c : kCases) VORN_CHECK_EQ(passes_of(c.body), c.passes, "{}", c.shape);
}

VORN_TEST(the_pass_number_counts_from_one_inside_a_tree) {
  static std::vector<unsigned> seen;
  seen.clear();
  (void)passes_of([](std::string&) {
    seen.push_back(vorn::rt::SectionTree::current_pass());
    VORN_SECTION("a") {}
    VORN_SECTION("b") {}
  });
  VORN_CHECK_EQ(seen, (std::vector<unsigned>{1, 2}));
}

}  // namespace rt::section_tree
