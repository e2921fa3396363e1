// UID sets: runs folded, each UID named once, and long lists cut into sets that stay
// within the length asked for without splitting a run that fits.
#include "mailfilter/engine/imap/imap_uid_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
namespace {

TEST(ImapUidSetTest, RunsFoldedOnceEachInAscendingOrder) {
  const struct {
    std::vector<uint32_t> uids;
    std::string set;
  } cases[] = {
      {{}, ""},
      {{7}, "7"},
      {{3, 4, 5, 6, 7, 9}, "3:7,9"},
      {{9, 3, 5, 4, 4, 7, 6, 3}, "3:7,9"},
      {{1, 3, 5}, "1,3,5"},
      {{4294967294u, 4294967295u, 1}, "1,4294967294:4294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(UidSetText(c.uids), c.set);
}

TEST(ImapUidSetTest, LongListsAreCutWithinTheLengthAndNameEveryUidOnce) {
  std::vector<uint32_t> uids;
  for (uint32_t uid = 1000000; uid < 1003000; uid += 2) uids.push_back(uid);  // no runs
  for (uint32_t uid = 2000000; uid < 2000500; ++uid) uids.push_back(uid);     // one run
  const std::vector<std::string> sets = UidSets(uids, 100);
  ASSERT_GT(sets.size(), 1u);
  std::string joined;
  for (const std::string& set : sets) {
    EXPECT_LE(set.size(), 100u) << set;
    EXPECT_FALSE(set.empty());
    joined += (joined.empty() ? "" : ",") + set;
  }
  EXPECT_EQ(joined, UidSetText(uids));
  EXPECT_EQ(sets.back(), "2000000:2000499");
}

}  // namespace
}  // namespace engine
