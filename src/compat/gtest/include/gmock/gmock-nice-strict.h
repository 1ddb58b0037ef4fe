// NiceMock<M>, NaggyMock<M> and StrictMock<M>: a mock class M whose
// uninteresting calls (calls of a function with no expectation) are
// allowed silently, warned about (what M alone does), or failures.
#pragma once

#include <utility>

#include "gmock/gmock-expectations.h"

namespace testing {
namespace internal {

// How the object at `owner` takes uninteresting calls, for as long as this
// lives.
class ReactionScope {
 public:
  ReactionScope(const void* owner, CallReaction reaction) : owner_(owner) { SetReaction(owner, reaction); }
  ~ReactionScope() { ClearReaction(owner_); }
  ReactionScope(const ReactionScope&) = delete;
  ReactionScope& operator=(const ReactionScope&) = delete;

 private:
  const void* owner_;
};

// The mock class M, its reaction set once M is constructed and cleared
// before M is destroyed (a member of this class, destroyed before its base).
template <class M, CallReaction Reaction>
class WithReaction : public M {
 public:
  template <class... A>
  explicit WithReaction(A&&... args) : M(std::forward<A>(args)...) {}
  WithReaction(const WithReaction&) = delete;
  WithReaction& operator=(const WithReaction&) = delete;

 private:
  ReactionScope reaction_{static_cast<const void*>(static_cast<const M*>(this)), Reaction};
};

}  // namespace internal

template <class M>
class NiceMock : public internal::WithReaction<M, internal::CallReaction::Allow> {
  using internal::WithReaction<M, internal::CallReaction::Allow>::WithReaction;
};
template <class M>
class NaggyMock : public internal::WithReaction<M, internal::CallReaction::Warn> {
  using internal::WithReaction<M, internal::CallReaction::Warn>::WithReaction;
};
template <class M>
class StrictMock : public internal::WithReaction<M, internal::CallReaction::Fail> {
  using internal::WithReaction<M, internal::CallReaction::Fail>::WithReaction;
};

}  // namespace testing
