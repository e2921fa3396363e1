// The quarantine's index lines and the key that links a history record to its copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailfilter/store/history_store.h"
#include "mailfilter/store/quarantine_entry.h"
#include "mailfilter/store/quarantine_names.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

QuarantineEntry Entry() {
  QuarantineEntry e;
  e.id = 7;
  e.file = "2026-12-24/083012-work-23004-7.eml";
  e.source = {"work", 'I', "imap.example.org", "jo"};
  e.savedAt = 1798101012;
  e.record = {"Thu, 24 Dec 2026", "spam@example.com", "Win", "23004", ""};
  return e;
}

TEST(QuarantineIndexTest, FieldsWithTabsBreaksAndBackslashesSurviveOnOneLine) {
  QuarantineEntry e = Entry();
  e.source.accountName = "tab\there";
  e.record.subject = "two\r\nlines \\t not a tab\\";
  e.record.reason = "23006 Mail has exceeded its life time at the server\n";
  std::string line = FormatIndexLine(e);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 10);
  std::optional<QuarantineEntry> back = ParseIndexLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, 7u);
  EXPECT_EQ(back->file, e.file);
  EXPECT_EQ(back->source.accountName, "tab\there");
  EXPECT_EQ(back->source.kind, 'I');
  EXPECT_EQ(back->source.host, "imap.example.org");
  EXPECT_EQ(back->savedAt, e.savedAt);
  EXPECT_EQ(back->record, e.record);
}

TEST(QuarantineIndexTest, LinesThatAreNotCopiesAreRefused) {
  std::string good = FormatIndexLine(Entry());
  std::string torn = good.substr(0, good.size() / 2);
  std::string escaping = good;
  escaping.replace(escaping.find("2026-12-24/"), 11, "../../etc/");
  std::string absolute = good;
  absolute.replace(absolute.find("2026-12-24/"), 11, "/etc/passw/");
  std::string noId = good;
  noId[0] = 'x';
  for (const std::string& line : {torn, escaping, absolute, noId, std::string("\n")})
    EXPECT_FALSE(ParseIndexLine(line)) << line;
}

TEST(QuarantineIndexTest, UtcTimeText) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(ParseUtcTimeText("2026-12-24T08:30:12Z"), 1798101012);
  EXPECT_FALSE(ParseUtcTimeText("2026-12-24 08:30:12"));
}

// The window finds a copy by its record before and after a restart, when the history file
// has cut and changed the fields.
TEST(QuarantineIndexTest, RecordKeySurvivesTheHistoryFile) {
  const std::vector<HistoryRecord> records = {
      {"Thu, 24 Dec 2026", "a@example.com", "plain", "23004", "body"},
      {"Thu, 24 Dec 2026", "a@example.com", "with | bar", "23006", "b"},
      {"Thu, 24 Dec 2026", "a@example.com", "line\r\nbreak", "23009", "b"},
      {"Thu, 24 Dec 2026", "a@example.com", "s", "23006 Mail has exceeded its life time\n", "b"},
  };
  testsupport::TempDir dir;
  History history;
  for (const HistoryRecord& record : records) history.Append(record);
  HistoryStore::Save(dir.File("history.jov"), history);
  std::vector<HistoryRecord> back = HistoryStore::ReadAll(dir.File("history.jov"), History());
  ASSERT_EQ(back.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(RecordKey(back[i]), RecordKey(records[i]));
  EXPECT_NE(RecordKey(records[0]), RecordKey(records[1]));
}

TEST(QuarantineNamesTest, FileNameShowsDayTimeAccountReasonAndId) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(CopyFileName(1798101012, "work", "23004", 7), "2026-12-24/083012-work-23004-7.eml");
  EXPECT_EQ(CopyFileName(1798101012, "../my box/ü", "", 8),
            "2026-12-24/083012-.._my_box___-0-8.eml");
  EXPECT_EQ(CopyFileName(1798101012, "..", "23006 Mail has", 9),
            "2026-12-24/083012-account-23006-9.eml");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace store
