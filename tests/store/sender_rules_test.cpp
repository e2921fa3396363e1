#include "mailfilter/store/sender_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace store {
namespace {

TEST(SenderRulesTest, MatchesAddressesAndDomainsExactly) {
  SenderRules rules;
  rules.Add(SenderList::Friends, "jo", "example.org");
  rules.Add(SenderList::Friends, "*", "friends.example");
  rules.Add(SenderList::Blocked, "*", "spam.example");

  EXPECT_TRUE(rules.Matches(SenderList::Friends, "jo@example.org", "example.org"));
  EXPECT_TRUE(rules.Matches(SenderList::Friends, "anyone@friends.example", "friends.example"));
  EXPECT_FALSE(rules.Matches(SenderList::Friends, "Jo@example.org", "example.org"));  // case
  EXPECT_FALSE(rules.Matches(SenderList::Friends, "al@example.org", "example.org"));
  EXPECT_FALSE(rules.Matches(SenderList::Friends, "x@spam.example", "spam.example"));
  EXPECT_TRUE(rules.Matches(SenderList::Blocked, "x@spam.example", "spam.example"));
  // A "*" rule is a domain, not the address "*@domain".
  EXPECT_FALSE(rules.Matches(SenderList::Blocked, "*@spam.example", "other.example"));
  EXPECT_EQ(rules.Addresses(SenderList::Friends), (std::vector<std::string>{"jo@example.org"}));
  EXPECT_EQ(rules.Domains(SenderList::Friends), (std::vector<std::string>{"friends.example"}));
}

TEST(SenderRulesTest, DuplicatesAreKeptInOrderAndStillMatch) {
  SenderRules rules;
  rules.Add(SenderList::Blocked, "a", "b.org");
  rules.Add(SenderList::Blocked, "c", "b.org");
  rules.Add(SenderList::Blocked, "a", "b.org");
  EXPECT_EQ(rules.Addresses(SenderList::Blocked),
            (std::vector<std::string>{"a@b.org", "c@b.org", "a@b.org"}));
  EXPECT_TRUE(rules.Matches(SenderList::Blocked, "a@b.org", ""));
}

TEST(SenderRulesTest, EngineAddsWhileTheWindowReads) {
  SenderRules rules;
  constexpr int kRules = 2000;
  std::atomic<bool> done{false};
  std::thread engine([&] {
    for (int i = 0; i < kRules; ++i)
      rules.Add(SenderList::Friends, std::string("u").append(std::to_string(i)), "x.org");
    done = true;
  });
  size_t seen = 0;
  while (!done) {
    size_t now = rules.Addresses(SenderList::Friends).size();
    EXPECT_GE(now, seen);
    seen = now;
    rules.Matches(SenderList::Friends, "u1@x.org", "y.org");
  }
  engine.join();
  EXPECT_EQ(rules.Addresses(SenderList::Friends).size(), static_cast<size_t>(kRules));
  EXPECT_TRUE(rules.Matches(SenderList::Friends, "u1999@x.org", "y.org"));
}

}  // namespace
}  // namespace store
