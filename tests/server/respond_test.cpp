// The callback requests are answered through: callables small enough to live inside it and
// ones too big for that are each called, copied, moved and destroyed exactly as often as a
// std::function would.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "server/http/request.hpp"

namespace quarrimo::servertest {
namespace {

using server::Reply;
using server::Respond;

// Counts the live copies of a callable through a shared pointer (as the HTTP layer's own do).
template <std::size_t Padding>
struct Counted {
  std::shared_ptr<int> calls;
  std::array<char, Padding> padding{};
  void operator()(Reply reply) const { *calls += reply["n"].get<int>(); }
};

template <typename F>
void exercise(const char* what) {
  auto calls = std::make_shared<int>(0);
  {
    Respond a = F{calls};
    EXPECT_EQ(calls.use_count(), 2) << what;
    Respond b = a;  // a copy holds a callable of its own
    EXPECT_EQ(calls.use_count(), 3) << what;
    Respond c = std::move(a);  // a move leaves the source empty
    EXPECT_FALSE(a) << what;
    EXPECT_EQ(calls.use_count(), 3) << what;
    b(Reply{{"n", 1}});
    c(Reply{{"n", 10}});
    EXPECT_EQ(*calls, 11) << what;
    b = c;  // replaces b's callable
    EXPECT_EQ(calls.use_count(), 3) << what;
    c = nullptr;
    EXPECT_FALSE(c) << what;
    EXPECT_EQ(calls.use_count(), 2) << what;
    a = std::move(b);
    a(Reply{{"n", 100}});
    EXPECT_EQ(*calls, 111) << what;
  }
  EXPECT_EQ(calls.use_count(), 1) << what;  // every copy went
}

TEST(Respond, CallablesInsideAndOnTheHeapAreCopiedMovedAndDestroyedAsOften) {
  exercise<Counted<8>>("small enough to live inside");
  exercise<Counted<200>>("kept on the heap");
}

TEST(Respond, AMutableCallableKeepsItsStateAndAnEmptyOneThrows) {
  std::string seen;
  Respond r = [&seen, n = 0](Reply reply) mutable { seen += std::to_string(++n) + reply.get<std::string>(); };
  r(Reply("a"));
  r(Reply("b"));
  EXPECT_EQ(seen, "1a2b");
  Respond none;
  EXPECT_TRUE(none == nullptr);
  EXPECT_THROW(none(Reply()), std::bad_function_call);
}

}  // namespace
}  // namespace quarrimo::servertest
