// The window's index of the history file: every whole record once, its fields as the
// whole file's reading gives them, a record still being written left for later.
#include "mailfilter/store/history_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/quarantine_entry.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

class HistoryIndexTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File(HistoryStore::kFileName); }
  // Every record the index reads, whole.
  std::vector<HistoryRecord> Indexed() {
    index_.Refresh(Path());
    std::vector<HistoryRecord> records;
    for (size_t i = 0; i < index_.Size(); ++i) records.push_back(index_.Read(i));
    return records;
  }

  testsupport::TempDir dir_;
  HistoryIndex index_;
};

TEST_F(HistoryIndexTest, ReadsEveryRecordAsTheWholeFileReadingDoes) {
  const std::string longBody(3 << 20, 'x');  // longer than a read of the file at once
  const std::string longSubject(6000, 's');  // longer than the head kept of a record
  const std::string file =
      "Thu, 04 Mar 2004|a@b|Hi|23006|||-*-*-||body\r\nline >>==<JOVENDMSG>==<<\r\n"
      "Fri, 05 Mar 2004|c@d|a|b|23003|||-*-*-||x | y >>==<JOVENDMSG>==<<\r\n"
      "D|e|" +
      longSubject + "|23004|||-*-*-||" + longBody +
      " >>==<JOVENDMSG>==<< after\r\n"
      "\r\n|||||-*-*-|| >>==<JOVENDMSG>==<<\r\n"
      "Sat, 06 Mar 2004|f|no mark|23009\r\n >>==<JOVENDMSG>==<<\r\n";
  testsupport::WriteFile(Path(), file);
  const std::vector<HistoryRecord> whole = history_format::Decode(file);
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_EQ(Indexed(), whole);
  for (size_t i = 0; i < whole.size(); ++i) {
    HistoryRecord head = whole[i];
    head.body.clear();
    EXPECT_EQ(index_.ReadHead(i), head) << i;
    EXPECT_EQ(index_.At(i).Deleted(), !whole[i].reason.empty()) << i;
  }
  EXPECT_EQ(index_.At(0).keyHash, HistoryIndex::KeyHashOf(whole[0]));
  EXPECT_TRUE(index_.DateOf(0).has_value());
  EXPECT_FALSE(index_.DateOf(2).has_value());  // "D" is no date
}

TEST_F(HistoryIndexTest, RecordStillBeingWrittenIsIndexedOnceWhole) {
  const std::string first = history_format::Encode({{"D1", "a", "s1", "", "b1"}});
  const std::string second = history_format::Encode({{"D2", "a", "s2", "23004", "b2"}});
  for (size_t cut = 1; cut < second.size(); ++cut) {
    SCOPED_TRACE(cut);
    HistoryIndex index;
    testsupport::WriteFile(Path(), first + second.substr(0, cut));
    EXPECT_TRUE(index.Refresh(Path()));
    EXPECT_EQ(index.Size(), 1u);
    testsupport::WriteFile(Path(), first + second);  // the same file, grown
    EXPECT_FALSE(index.Refresh(Path()));
    ASSERT_EQ(index.Size(), 2u);
    EXPECT_EQ(index.Read(1), (HistoryRecord{"D2", "a", "s2", "23004", "b2"}));
  }
}

TEST_F(HistoryIndexTest, FileCutShorterIsIndexedAfresh) {
  testsupport::WriteFile(
      Path(), history_format::Encode({{"D1", "a", "1", "", ""}, {"D2", "a", "2", "", ""}}));
  EXPECT_EQ(Indexed().size(), 2u);
  testsupport::WriteFile(Path(), history_format::Encode({{"D3", "a", "3", "", ""}}));
  EXPECT_EQ(Indexed(), (std::vector<HistoryRecord>{{"D3", "a", "3", "", ""}}));
}

}  // namespace
}  // namespace store
