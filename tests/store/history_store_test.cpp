#include "mailfilter/store/history_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mailfilter/store/history_file_format.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

HistoryRecord Record(std::string subject, std::string reason = "", std::string body = "text") {
  return {"Thu, 04 Mar 2004", "jo@example.org", std::move(subject), std::move(reason),
          std::move(body)};
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File(HistoryStore::kFileName); }
  std::vector<HistoryRecord> Reload() const { return HistoryStore::ReadAll(Path(), History()); }
  void Append(HistoryRecord record) {
    appended_.push_back(record);
    history_.Append(std::move(record));
  }
  // What the file holds after saving every record appended.
  std::string Appended() const { return history_format::Encode(appended_); }

  testsupport::TempDir dir_;
  History history_;
  std::vector<HistoryRecord> appended_;
};

TEST_F(HistoryStoreTest, SaveWritesTheRecordForm) {
  history_.Append({"Thu, 04 Mar 2004", "a@b.org", "Hi", "23006", "body"});
  history_.Append({"Fri, 05 Mar 2004", "c@d.org", "", "", ""});
  HistoryStore::Save(Path(), history_);
  EXPECT_EQ(ReadFile(Path()),
            "Thu, 04 Mar 2004|a@b.org|Hi|23006|||-*-*-||body >>==<JOVENDMSG>==<<\r\n"
            "Fri, 05 Mar 2004|c@d.org|||||-*-*-|| >>==<JOVENDMSG>==<<\r\n");
}

struct RoundTrip {
  const char* label;
  HistoryRecord saved;
  HistoryRecord loaded;
};

TEST_F(HistoryStoreTest, RecordsComeBackAsTheFormatCarriesThem) {
  const std::vector<RoundTrip> cases = {
      {"one line", Record("Hello", "23004", "short body"), Record("Hello", "23004", "short body")},
      {"kept message", Record("Hello", "", "b"), Record("Hello", "", "b")},
      {"body ending in CR LF: breaks come back as CR", Record("S", "", "line 1\r\nline 2\r\n"),
       Record("S", "", "line 1\rline 2\r")},
      {"LF alone vanishes", Record("S", "", "a\nb"), Record("S", "", "ab")},
      {"reason with a trailing LF",
       Record("S", "23006 Mail has exceeded its life time at the server\n"),
       Record("S", "23006 Mail has exceeded its life time at the server")},
      {"subject holding |", Record("a|b", "23003"), Record("a|b", "23003")},
      {"subject holding | and no reason", Record("a|b|c"), Record("a|b|c")},
      {"body holding |", Record("S", "23006", "x | y || z|"), Record("S", "23006", "x | y || z|")},
      {"body holding the body mark", Record("S", "", "a|||-*-*-||b"),
       Record("S", "", "a|||-*-*-||b")},
      {"body holding > and spaces", Record("S", "", "> quoted >>==< "),
       Record("S", "", "> quoted >>==< ")},
      {"empty fields", {"", "", "", "", ""}, {"", "", "", "", ""}},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(Path());
    History history;
    history.Append(c.saved);
    history.Append(Record("after"));  // the next record is not disturbed
    HistoryStore::Save(Path(), history);
    std::vector<HistoryRecord> loaded = Reload();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], c.loaded);
    EXPECT_EQ(loaded[1], Record("after"));
  }
}

TEST_F(HistoryStoreTest, SenderHoldingBarStillShiftsTheFields) {
  // The format cannot tell a "|" in the sender from a separator.
  WriteFile(Path(), "D|a|b|Subj|23003|||-*-*-||body >>==<JOVENDMSG>==<<\r\n");
  std::vector<HistoryRecord> loaded = Reload();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], (HistoryRecord{"D", "a", "b|Subj", "23003", "body"}));
}

TEST_F(HistoryStoreTest, FileCutShortKeepsItsLastRecord) {
  const struct {
    const char* tail;
    HistoryRecord record;
  } cases[] = {
      {"D|f|S|23006|||-*-*-||half a bo", {"D", "f", "S", "23006", "half a bo"}},
      {"D|f|S|230", {"D", "f", "S", "230", ""}},
      {"D|f|S|\r\nmore", {"D", "f", "S", "\rmore", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    WriteFile(Path(), std::string("A|b|c||||-*-*-||d >>==<JOVENDMSG>==<<\r\n") + c.tail);
    std::vector<HistoryRecord> loaded = Reload();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], (HistoryRecord{"A", "b", "c", "", "d"}));
    EXPECT_EQ(loaded[1], c.record);
  }
  // Nothing but a line break after the last end mark is no record.
  WriteFile(Path(), "A|b|c||||-*-*-||d >>==<JOVENDMSG>==<<\r\n\r\n");
  EXPECT_EQ(Reload().size(), 1u);
}

TEST_F(HistoryStoreTest, LoadClosesARecordCutShortSoThatSavesAppendAfterIt) {
  const std::string whole = "A|b|c||||-*-*-||d >>==<JOVENDMSG>==<<\r\n";
  const std::string mark = " >>==<JOVENDMSG>==<<\r\n";
  const struct {
    const char* label;
    std::string before, after;
  } cases[] = {
      {"record cut short", whole + "D|f|S|23006|||-*-*-||half ",
       whole + "D|f|S|23006|||-*-*-||half " + mark},
      {"cut inside the end mark", whole + "D|f|S|||||-*-*-||x >>==<JOV",
       whole + "D|f|S|||||-*-*-||x >>==<JOV" + mark},
      {"end mark without its line end", "A|b|c||||-*-*-||d >>==<JOVENDMSG>==<<", whole},
      {"line breaks after the last record", whole + "\r\n\r\n", whole},
      {"only line breaks", "\r\n", ""},
      {"whole", whole, whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(Path(), c.before);
    const std::vector<HistoryRecord> before = Reload();
    History history;
    HistoryStore::Load(Path(), history);
    EXPECT_EQ(ReadFile(Path()), c.after);
    EXPECT_EQ(Reload(), before);  // closing changes no record
    history.Append(Record("new"));
    HistoryStore::Save(Path(), history);
    std::vector<HistoryRecord> after = Reload();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), Record("new"));
  }
}

TEST_F(HistoryStoreTest, MissingFileIsAnEmptyHistory) {
  History history;
  HistoryStore::Load(Path(), history);
  EXPECT_EQ(history.Size(), 0u);
}

TEST_F(HistoryStoreTest, SavesAppendAndLetTheSavedRecordsGo) {
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    HistoryStore::Save(Path(), history_);
    EXPECT_EQ(ReadFile(Path()), Appended());
    EXPECT_TRUE(history_.Unsaved().empty());
  };
  Append(Record("1", "", "a\r\nb\r\n"));
  check("first record");
  Append(Record("2", "23004"));
  check("appended");
  Append(Record("3"));
  Append(Record("4"));
  EXPECT_EQ(history_.Unsaved().size(), 2u);
  EXPECT_EQ(history_.Size(), 4u);
  check("two appended");
  history_.ReplaceReason(1, "23009");  // in the file already: the batch settles reasons first
  check("saved record not changed");
  Append(Record("5"));
  history_.ReplaceReason(4, "23009");  // not saved yet: goes out with the append
  appended_[4].reason = "23009";
  check("new record changed before its save");
  check("nothing new");
  HistoryStore::Clear(Path(), history_);
  EXPECT_FALSE(testsupport::FileExists(Path()));
  EXPECT_FALSE(testsupport::FileExists(dir_.File("history.days")));
  EXPECT_EQ(history_.Size(), 0u);
  appended_.clear();
  Append(Record("after clear"));
  check("after clear");
  EXPECT_EQ(Reload(), (std::vector<HistoryRecord>{Record("after clear")}));
}

TEST_F(HistoryStoreTest, SavesNeverReplaceTheFile) {
  auto inode = [&] {
    struct stat st {};
    ::stat(Path().c_str(), &st);
    return st.st_ino;
  };
  Append(Record("1"));
  HistoryStore::Save(Path(), history_);
  const ino_t first = inode();
  for (int i = 2; i < 5; ++i) {
    Append(Record(std::to_string(i)));
    HistoryStore::Save(Path(), history_);
  }
  EXPECT_EQ(inode(), first);
  EXPECT_EQ(ReadFile(Path()), Appended());
}

TEST_F(HistoryStoreTest, FileChangedBehindOurBackIsAppendedToAfterAWholeRecord) {
  Append(Record("1"));
  HistoryStore::Save(Path(), history_);
  WriteFile(Path(), "someone else's bytes");
  history_.Append(Record("2"));
  HistoryStore::Save(Path(), history_);
  EXPECT_EQ(ReadFile(Path()),
            "someone else's bytes >>==<JOVENDMSG>==<<\r\n" + history_format::Encode({Record("2")}));

  std::filesystem::remove(Path());
  history_.Append(Record("3"));
  HistoryStore::Save(Path(), history_);
  EXPECT_EQ(ReadFile(Path()), history_format::Encode({Record("3")}));
}

TEST_F(HistoryStoreTest, LoadedHistoryGrowsByOneRecordAndKeepsItsBytes) {
  const std::string old =
      "D1|a|s1||||-*-*-||b1\r\n >>==<JOVENDMSG>==<<\r\n"
      "D2|a|s2|23004|||-*-*-||b2 >>==<JOVENDMSG>==<<\r\n"
      "D3|a|s3||||-*-*-||b3 >>==<JOVENDMSG>==<<\r\n";
  WriteFile(Path(), old);
  HistoryStore::Load(Path(), history_);
  EXPECT_TRUE(history_.Unsaved().empty());  // the records stay in the file
  Append(Record("4"));
  HistoryStore::Save(Path(), history_);
  EXPECT_EQ(ReadFile(Path()), old + Appended());
  ASSERT_EQ(Reload().size(), 4u);
  EXPECT_EQ(Reload()[0].body, "b1\r");
}

TEST_F(HistoryStoreTest, SaveToAnUnwritablePlaceKeepsRecordsPending) {
  const std::string folder = dir_.File("sub");
  const std::string path = folder + "/history.jov";
  Append(Record("1"));
  HistoryStore::Save(path, history_);  // the folder does not exist yet
  EXPECT_EQ(history_.Unsaved().size(), 1u);
  std::filesystem::create_directory(folder);
  Append(Record("2"));
  HistoryStore::Save(path, history_);
  EXPECT_EQ(ReadFile(path), Appended());
}

}  // namespace
}  // namespace store
