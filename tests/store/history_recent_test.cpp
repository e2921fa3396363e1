// The quarantine links a copy to its record by the reason the history gives for it: the
// search reaches back over the last kRecentCount saved records, whatever their verdicts.
#include <gtest/gtest.h>

#include <string>

#include "mailfilter/store/history.h"

namespace store {
namespace {

HistoryRecord Kept(size_t i) {
  return {"Thu, 04 Mar 2004", "ann@example.org", "kept " + std::to_string(i), "", "body"};
}

void SaveAll(History& history) {
  const History::Pending pending = history.TakePending();
  ASSERT_TRUE(history.MarkSaved(pending, 100));
}

TEST(HistoryRecentTest, ReasonIsFoundOverTheLastSavedRecordsOfEitherVerdict) {
  const HistoryRecord spam{"Wed, 03 Mar 2004", "bob@example.org", "offer", "23009", "text"};
  HistoryRecord wanted = spam;
  wanted.reason.clear();
  History history;
  history.Append(spam);
  SaveAll(history);
  // Kept records after it, saved in stretches: it stays the oldest of the last ones.
  for (size_t i = 1; i < History::kRecentCount; ++i) {
    history.Append(Kept(i));
    if (i % 1000 == 0) SaveAll(history);
  }
  SaveAll(history);
  EXPECT_EQ(history.RecentReason(wanted), "23009");
  HistoryRecord otherBody = wanted;
  otherBody.body = "another text";
  EXPECT_EQ(history.RecentReason(otherBody), std::nullopt);
  EXPECT_EQ(history.RecentReason(Kept(5)), std::nullopt);  // a kept record gives no reason

  history.Append(Kept(History::kRecentCount));
  SaveAll(history);
  EXPECT_EQ(history.RecentReason(wanted), std::nullopt);  // one record too far back now
}

}  // namespace
}  // namespace store
