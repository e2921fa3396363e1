// Keeping, listing, exporting and expiring copies in the quarantine folder.
#include "mailfilter/store/quarantine_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace store {
namespace {

using std::chrono::hours;
using testsupport::ReadFile;
using testsupport::WriteFile;

const char kMessage[] = "From: a@example.com\r\nSubject: Win\r\n\r\n.dot\r\nbody\r\n";

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class QuarantineStoreTest : public ::testing::Test {
 protected:
  QuarantineStore Store() {
    return QuarantineStore(dir.Path(), [this] { return now; });
  }
  std::optional<QuarantineEntry> Save(const std::string& subject, std::string* why = nullptr,
                                      std::string_view message = kMessage,
                                      const std::string& user = "jo") {
    HistoryRecord record{"Thu, 24 Dec 2026", "a@example.com", subject, "23004", "body"};
    return Store().Save({"work", 'P', "pop.example.org", user}, record, message, why);
  }

  testsupport::TempDir dir;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

TEST_F(QuarantineStoreTest, SavedCopyIsPrivateAndListed) {
  std::optional<QuarantineEntry> saved = Save("Win");
  ASSERT_TRUE(saved);
  QuarantineStore store = Store();
  EXPECT_EQ(ReadFile(store.CopyPath(*saved)), kMessage);
  EXPECT_EQ(ModeOf(store.FolderPath()), 0700u);
  EXPECT_EQ(ModeOf(std::filesystem::path(store.CopyPath(*saved)).parent_path()), 0700u);
  EXPECT_EQ(ModeOf(store.CopyPath(*saved)), 0600u);
  EXPECT_EQ(ModeOf(store.IndexPath()), 0600u);
  EXPECT_NE(saved->file.find("-work-23004-1.eml"), std::string::npos);
  EXPECT_TRUE(saved->record.body.empty());  // the body is in the copy, not the index

  std::vector<QuarantineEntry> listed = store.List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].record.subject, "Win");
  EXPECT_EQ(listed[0].source.host, "pop.example.org");
  std::string copy;
  ASSERT_TRUE(store.ReadCopy(*store.Find(1), &copy, nullptr));
  EXPECT_EQ(copy, kMessage);
}

TEST_F(QuarantineStoreTest, EachCopyGetsItsOwnIdAndFile) {
  std::optional<QuarantineEntry> first = Save("same");
  std::optional<QuarantineEntry> second = Save("same", nullptr, "From: a@example.com\r\n\r\n2\r\n");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->id, first->id + 1);
  EXPECT_NE(second->file, first->file);
  EXPECT_EQ(Store().List().size(), 2u);
}

// A server that refuses DELE leaves the message there, and every check deletes it again.
TEST_F(QuarantineStoreTest, MessageCopiedBeforeGetsItsEarlierCopyBack) {
  std::optional<QuarantineEntry> first = Save("Win");
  ASSERT_TRUE(first);
  for (int check = 0; check < 3; ++check) {
    now += hours(1);
    std::optional<QuarantineEntry> again = Save("Win");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
    EXPECT_EQ(again->file, first->file);
  }
  EXPECT_EQ(Store().List().size(), 1u);
  // Anything that differs makes a copy of its own: the bytes, the mailbox, the subject.
  std::optional<QuarantineEntry> otherBytes = Save("Win", nullptr, "From: a@example.com\r\n\r\n");
  std::optional<QuarantineEntry> otherBox = Save("Win", nullptr, kMessage, "kim");
  std::optional<QuarantineEntry> otherSubject = Save("Won");
  ASSERT_TRUE(otherBytes && otherBox && otherSubject);
  EXPECT_EQ(otherBytes->id, 2u);
  EXPECT_EQ(otherBox->id, 3u);
  EXPECT_EQ(otherSubject->id, 4u);
  EXPECT_EQ(Store().List().size(), 4u);
}

TEST_F(QuarantineStoreTest, FileInTheWayIsReportedAndNothingIsKept) {
  WriteFile(dir.File("Quarantine"), "not a folder");
  std::string why;
  EXPECT_FALSE(Save("Win", &why));
  EXPECT_NE(why.find("in the way"), std::string::npos) << why;
  EXPECT_EQ(ReadFile(dir.File("Quarantine")), "not a folder");
}

TEST_F(QuarantineStoreTest, IndexThatCannotBeWrittenLeavesNoUnlistedCopy) {
  std::filesystem::create_directories(dir.File("Quarantine/index.tsv"));  // a folder in the way
  std::filesystem::permissions(dir.File("Quarantine"), std::filesystem::perms::owner_all);
  std::string why;
  EXPECT_FALSE(Save("Win", &why));
  EXPECT_NE(why.find("index.tsv"), std::string::npos) << why;
  size_t files = 0;
  for (auto& item : std::filesystem::recursive_directory_iterator(dir.File("Quarantine")))
    files += item.path().extension() == ".eml";
  EXPECT_EQ(files, 0u);
}

TEST_F(QuarantineStoreTest, TornLastIndexLineDoesNotSpoilTheNext) {
  ASSERT_TRUE(Save("first"));
  std::string index = ReadFile(Store().IndexPath());
  WriteFile(Store().IndexPath(), index + index.substr(0, 20));  // a crash mid-append
  ASSERT_TRUE(Save("second"));
  std::vector<QuarantineEntry> listed = Store().List();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].record.subject, "second");
}

TEST_F(QuarantineStoreTest, CopyWhoseFileIsGoneIsNotListed) {
  std::optional<QuarantineEntry> saved = Save("Win");
  ASSERT_TRUE(saved);
  std::filesystem::remove(Store().CopyPath(*saved));
  EXPECT_TRUE(Store().List().empty());
  EXPECT_FALSE(Store().Find(saved->id));
}

TEST_F(QuarantineStoreTest, ExportWritesTheBytes) {
  std::optional<QuarantineEntry> saved = Save("Win");
  ASSERT_TRUE(saved);
  std::string why;
  ASSERT_TRUE(Store().Export(*saved, dir.File("out.eml"), &why)) << why;
  EXPECT_EQ(ReadFile(dir.File("out.eml")), kMessage);
  EXPECT_FALSE(Store().Export(*saved, dir.File("no/such/folder.eml"), &why));
  EXPECT_FALSE(why.empty());
}

TEST_F(QuarantineStoreTest, RetentionRemovesOnlyCopiesOlderThanItsDays) {
  const auto start = now;
  now = start - hours(24 * 10);  // ten days old
  std::optional<QuarantineEntry> old = Save("old");
  now = start - hours(24 * 2);
  std::optional<QuarantineEntry> recent = Save("recent");
  ASSERT_TRUE(old && recent);
  now = start;

  EXPECT_EQ(Store().ApplyRetention(0), 0u);  // 0 keeps for ever
  EXPECT_EQ(Store().ApplyRetention(30), 0u);
  EXPECT_EQ(Store().List().size(), 2u);

  EXPECT_EQ(Store().ApplyRetention(7), 1u);
  std::vector<QuarantineEntry> listed = Store().List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].record.subject, "recent");
  EXPECT_FALSE(std::filesystem::exists(Store().CopyPath(*old)));
  EXPECT_TRUE(std::filesystem::exists(Store().CopyPath(*recent)));
  // The ten-day-old copy's day folder had nothing else in it.
  if (std::filesystem::path(old->file).parent_path() !=
      std::filesystem::path(recent->file).parent_path()) {
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(Store().CopyPath(*old)).parent_path()));
  }
  EXPECT_EQ(ModeOf(Store().IndexPath()), 0600u);
}

TEST_F(QuarantineStoreTest, RetentionWithoutAQuarantineMakesNoFolder) {
  EXPECT_EQ(Store().ApplyRetention(1), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Quarantine")));
}

TEST(QuarantineMatchTest, RecordsFindTheirOwnCopiesNewestFirst) {
  auto record = [](std::string subject, std::string reason) {
    return HistoryRecord{"Thu, 24 Dec 2026", "a@example.com", std::move(subject), std::move(reason),
                         "b"};
  };
  auto entry = [&](uint64_t id, std::string subject) {
    QuarantineEntry e;
    e.id = id;
    e.record = record(std::move(subject), "23009");
    return e;
  };
  // Two deletions of the same message, one kept message of the same key, one other.
  std::vector<HistoryRecord> history = {record("dup", "23009"), record("dup", ""),
                                        record("dup", "23009"), record("other", "23004")};
  std::vector<QuarantineEntry> entries = {entry(1, "gone"), entry(2, "dup"), entry(3, "dup")};
  std::vector<std::optional<size_t>> match = MatchCopies(history, entries);
  ASSERT_EQ(match.size(), 4u);
  EXPECT_EQ(match[0], 1u);
  EXPECT_EQ(match[1], std::nullopt);
  EXPECT_EQ(match[2], 2u);
  EXPECT_EQ(match[3], std::nullopt);
}

}  // namespace
}  // namespace store
