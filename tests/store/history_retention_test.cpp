// Retention: after a save, the records judged before the last days go from the file, by
// the day they were judged (history.days), not by their messages' dates.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mailfilter/store/history_days.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_index.h"
#include "mailfilter/store/history_store.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

using std::chrono::hours;

HistoryRecord Record(const std::string& subject, std::string date = "Thu, 04 Mar 2004") {
  return {std::move(date), "jo@example.org", subject, "", "body of " + subject};
}

class HistoryRetentionTest : public ::testing::Test {
 protected:
  HistoryRetentionTest() : now_(std::chrono::system_clock::now()) {}
  std::string Path() const { return dir_.File(HistoryStore::kFileName); }
  // Saves the records as judged daysAgo days before now.
  void SaveJudged(const std::vector<std::string>& subjects, int daysAgo) {
    for (const std::string& subject : subjects) history_.Append(Record(subject));
    HistoryStore::Save(Path(), history_, now_ - hours(24) * daysAgo);
  }
  std::vector<std::string> Subjects() const {
    std::vector<std::string> subjects;
    for (const HistoryRecord& record : HistoryStore::ReadAll(Path(), history_))
      subjects.push_back(record.subject);
    return subjects;
  }

  testsupport::TempDir dir_;
  History history_;
  platform::TimePoint now_;
};

TEST_F(HistoryRetentionTest, RecordsJudgedBeforeTheLastDaysGo) {
  SaveJudged({"a", "b"}, 40);
  SaveJudged({"c"}, 6);
  SaveJudged({"d"}, 5);
  SaveJudged({"e"}, 0);
  EXPECT_EQ(HistoryStore::ApplyRetention(Path(), history_, 0, now_), 0u);  // 0 keeps all
  EXPECT_EQ(HistoryStore::ApplyRetention(Path(), history_, 90, now_), 0u);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  EXPECT_EQ(HistoryStore::ApplyRetention(Path(), history_, 6, now_), 3u);  // days 0 to 5 stay
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"d", "e"}));
  // The day lines moved with the records: the next retention and saves still agree.
  const std::vector<history_days::Line> lines = history_days::Read(Path());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].offset, 0u);
  EXPECT_EQ(lines[1].day, history_days::DayOf(now_));
  SaveJudged({"f"}, 0);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"d", "e", "f"}));
  EXPECT_EQ(HistoryStore::ApplyRetention(Path(), history_, 1, now_), 1u);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"e", "f"}));
  EXPECT_EQ(history_days::Read(Path()).size(), 1u);
}

TEST_F(HistoryRetentionTest, OldMessagesJudgedTodayStay) {
  // The messages' own dates are years back; they were judged today.
  history_.Append(Record("old date", "Mon, 01 Mar 1999"));
  history_.Append(Record("no date", "???"));
  HistoryStore::Save(Path(), history_, now_);
  EXPECT_EQ(HistoryStore::ApplyRetention(Path(), history_, 1, now_), 0u);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"old date", "no date"}));
}

TEST_F(HistoryRetentionTest, HistoryOlderThanItsDaysCountsFromItsFirstSave) {
  // A file an earlier version wrote, without day lines.
  const std::string old = history_format::Encode({Record("earlier"), Record("earlier too")});
  testsupport::WriteFile(Path(), old);
  HistoryStore::Load(Path(), history_);
  EXPECT_EQ(HistoryStore::ApplyRetention(Path(), history_, 1, now_), 0u);  // nothing dated
  SaveJudged({"new"}, 3);
  EXPECT_EQ(history_days::Read(Path()),
            (std::vector<history_days::Line>{{0, history_days::DayOf(now_ - hours(72))}}));
  EXPECT_EQ(HistoryStore::ApplyRetention(Path(), history_, 4, now_), 0u);
  EXPECT_EQ(HistoryStore::ApplyRetention(Path(), history_, 3, now_), 3u);
  EXPECT_EQ(Subjects(), std::vector<std::string>{});
  // The emptied file takes the next records as usual.
  SaveJudged({"next"}, 0);
  EXPECT_EQ(Subjects(), std::vector<std::string>{"next"});
}

TEST_F(HistoryRetentionTest, DayLinesThatDoNotFitTheFileDropNothing) {
  SaveJudged({"a"}, 10);
  SaveJudged({"b"}, 0);
  // Someone edited the file: the second day line no longer starts a record.
  testsupport::WriteFile(Path(), std::string("X").append(testsupport::ReadFile(Path())));
  EXPECT_EQ(HistoryStore::ApplyRetention(Path(), history_, 2, now_), 0u);
  EXPECT_EQ(Subjects().size(), 2u);
}

TEST_F(HistoryRetentionTest, RewriteAndClearMakeTheWindowsIndexStartAfresh) {
  HistoryIndex index;
  SaveJudged({"a", "b"}, 10);
  EXPECT_TRUE(index.Refresh(Path(), history_.Rewrites()));
  EXPECT_EQ(index.Size(), 2u);
  SaveJudged({"c"}, 0);
  EXPECT_FALSE(index.Refresh(Path(), history_.Rewrites()));  // an append extends it
  ASSERT_EQ(index.Size(), 3u);
  EXPECT_EQ(index.ReadHead(2).subject, "c");

  ASSERT_EQ(HistoryStore::ApplyRetention(Path(), history_, 2, now_), 2u);
  EXPECT_EQ(index.ReadHead(0).subject, "a");  // still the file it indexed
  EXPECT_TRUE(index.Refresh(Path(), history_.Rewrites()));
  ASSERT_EQ(index.Size(), 1u);
  EXPECT_EQ(index.Read(0), Record("c"));

  // Closed between the window's openings, the index goes on from where it was while the
  // file is the one it indexed, and starts afresh once retention replaced it.
  index.Release();
  SaveJudged({"d"}, 0);
  EXPECT_FALSE(index.Refresh(Path(), history_.Rewrites()));
  ASSERT_EQ(index.Size(), 2u);
  EXPECT_EQ(index.ReadHead(1).subject, "d");
  index.Release();
  ASSERT_EQ(HistoryStore::ApplyRetention(Path(), history_, 1, now_ + hours(48)), 2u);
  SaveJudged({"e"}, -2);
  EXPECT_TRUE(index.Refresh(Path(), history_.Rewrites()));
  ASSERT_EQ(index.Size(), 1u);
  EXPECT_EQ(index.Read(0), Record("e"));

  HistoryStore::Clear(Path(), history_);
  EXPECT_TRUE(index.Refresh(Path(), history_.Rewrites()));
  EXPECT_EQ(index.Size(), 0u);
  SaveJudged({"f"}, 0);
  index.Refresh(Path(), history_.Rewrites());
  ASSERT_EQ(index.Size(), 1u);
  EXPECT_EQ(index.Read(0), Record("f"));
}

}  // namespace
}  // namespace store
