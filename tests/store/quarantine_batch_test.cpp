// A batch writes its copies' files several at a time in Commit, yet must leave what one
// Save after another would: the same ids and file names, the index lines in the order of
// the Adds, and a name in the way (a file a crashed run left unlisted) moving the copy on
// to the next free id.
#include "mailfilter/store/quarantine_batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mailfilter/store/quarantine_names.h"
#include "platform/spool_file.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Enough copies for every writer thread to get a share.
constexpr size_t kCopies = 100;
constexpr char kSomeoneElses[] = "not ours";

std::string ReasonOf(size_t n) { return n % 2 ? "23009" : "23004"; }

std::string MessageOf(size_t n) {
  return "Subject: copy " + std::to_string(n) + "\r\n\r\n" + std::string(n * 97, 'x') + "\r\n";
}

class QuarantineBatchTest : public ::testing::Test {
 protected:
  QuarantineBatchTest() : store_(dir_.Path(), [this] { return moment_; }) {}

  int64_t SavedAt() const {
    return std::chrono::duration_cast<std::chrono::seconds>(moment_.time_since_epoch()).count();
  }
  std::string Name(const std::string& reason, uint64_t id) const {
    return CopyFileName(SavedAt(), "work", reason, id);
  }

  // A file of someone else's at the name a copy of reason would get with id.
  void Plant(const std::string& reason, uint64_t id) {
    const std::string path = store_.FolderPath() + "/" + Name(reason, id);
    for (const fs::path& folder : {fs::path(store_.FolderPath()), fs::path(path).parent_path()}) {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms::owner_all);
    }
    WriteFile(path, kSomeoneElses);
    planted_.insert(Name(reason, id));
  }

  // The outcomes of one Save after another: a name in the way moves the copy on to the
  // next id.
  std::vector<QuarantineBatch::Outcome> OneByOne(uint64_t firstId = 1) const {
    std::vector<QuarantineBatch::Outcome> outcomes(kCopies);
    uint64_t id = firstId;
    for (size_t n = 0; n < kCopies; ++n) {
      while (planted_.count(Name(ReasonOf(n), id))) ++id;
      const std::string name = Name(ReasonOf(n), id);
      QuarantineEntry entry;
      entry.id = id++;
      entry.file = name;
      outcomes[n].entry = entry;
    }
    return outcomes;
  }

  std::vector<QuarantineBatch::Outcome> AddAll(QuarantineBatch& batch) {
    for (size_t n = 0; n < kCopies; ++n) {
      HistoryRecord record{"Thu, 24 Dec 2026", "a@example.com", "copy " + std::to_string(n),
                           ReasonOf(n), ""};
      std::string why;
      EXPECT_TRUE(batch.Add(record, messages_[n], &why)) << why;
    }
    return batch.Commit();
  }

  // Every file of the quarantine but the lock and the index, by name.
  std::set<std::string> CopyFiles() const {
    std::set<std::string> names;
    if (!fs::exists(store_.FolderPath())) return names;
    for (const auto& item : fs::recursive_directory_iterator(store_.FolderPath()))
      if (item.is_regular_file() && item.path().extension() == ".eml")
        names.insert(fs::relative(item.path(), store_.FolderPath()).string());
    return names;
  }

  testsupport::TempDir dir_;
  const std::chrono::system_clock::time_point moment_ = std::chrono::system_clock::now();
  QuarantineStore store_;
  const QuarantineSource source_{"work", 'P', "pop.example.org", "jo"};
  std::set<std::string> planted_;
  std::vector<std::string> messages_ = [] {
    std::vector<std::string> messages;
    for (size_t n = 0; n < kCopies; ++n) messages.push_back(MessageOf(n));
    return messages;
  }();
};

TEST_F(QuarantineBatchTest, NamesInTheWayMoveCopiesOnAndTheRestKeepOneByOneIds) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, uint64_t>> inTheWay;
  };
  const Case cases[] = {
      {"nothing in the way", {}},
      {"the first copy", {{"23004", 1}}},
      {"one in the middle", {{"23009", 50}}},
      {"two apart", {{"23004", 7}, {"23009", 61}}},
      {"the last copy", {{"23009", 100}}},
      // Both reasons blocked at one id: the copy there moves on, the rest follow it.
      {"both reasons at one id", {{"23004", 30}, {"23009", 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(store_.FolderPath());
    planted_.clear();
    for (const auto& [reason, id] : c.inTheWay) Plant(reason, id);

    QuarantineBatch batch(store_, source_);
    const std::vector<QuarantineBatch::Outcome> outcomes = AddAll(batch);
    const std::vector<QuarantineBatch::Outcome> expected = OneByOne();
    ASSERT_EQ(outcomes.size(), kCopies);
    std::set<std::string> files = planted_;
    std::string index;
    for (size_t n = 0; n < kCopies; ++n) {
      ASSERT_EQ(outcomes[n].entry.has_value(), expected[n].entry.has_value()) << n;
      EXPECT_EQ(outcomes[n].why, expected[n].why) << n;
      if (!outcomes[n].entry) continue;
      const QuarantineEntry& entry = *outcomes[n].entry;
      EXPECT_EQ(entry.id, expected[n].entry->id) << n;
      EXPECT_EQ(entry.file, expected[n].entry->file) << n;
      EXPECT_EQ(entry.record.subject, "copy " + std::to_string(n));
      EXPECT_EQ(ReadFile(store_.CopyPath(entry)), messages_[n]) << n;
      struct stat st {};
      ::stat(store_.CopyPath(entry).c_str(), &st);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
      files.insert(entry.file);
      index += FormatIndexLine(entry);
    }
    // No file left under an id it was first written with, the planted ones untouched,
    // the index in the order of the Adds.
    EXPECT_EQ(CopyFiles(), files);
    for (const std::string& name : planted_)
      EXPECT_EQ(ReadFile(store_.FolderPath() + "/" + name), kSomeoneElses);
    EXPECT_EQ(fs::exists(store_.IndexPath()) ? ReadFile(store_.IndexPath()) : "", index);
  }
}

TEST_F(QuarantineBatchTest, CopiesAddedAfterACommitContinueItsIds) {
  Plant("23009", 50);
  QuarantineBatch batch(store_, source_);
  AddAll(batch);
  // Every copy made it, id 50 passed over: the batch's next copies start at 102.
  const std::vector<QuarantineBatch::Outcome> outcomes = AddAll(batch);
  const std::vector<QuarantineBatch::Outcome> expected = OneByOne(102);
  for (size_t n = 0; n < kCopies; ++n) {
    ASSERT_TRUE(outcomes[n].entry) << outcomes[n].why;
    EXPECT_EQ(outcomes[n].entry->file, expected[n].entry->file);
  }
  EXPECT_EQ(store_.List().size(), 2 * kCopies);
}

// A crash after the copies reached the disk and before their index lines: the messages
// were never deleted, so the next check, in the same second, copies them again.
TEST_F(QuarantineBatchTest, RunAfterACrashBeforeTheIndexKeepsEveryCopyUnderFreeNames) {
  {
    QuarantineBatch crashed(store_, source_);
    AddAll(crashed);
  }
  fs::remove(store_.IndexPath());
  const std::set<std::string> unlisted = CopyFiles();
  ASSERT_EQ(unlisted.size(), kCopies);

  std::vector<QuarantineBatch::Outcome> outcomes;
  {
    QuarantineBatch rerun(store_, source_);  // holds the folder lock while it lives
    outcomes = AddAll(rerun);
  }
  std::set<std::string> names;
  for (size_t n = 0; n < kCopies; ++n) {
    ASSERT_TRUE(outcomes[n].entry) << n << ": " << outcomes[n].why;
    EXPECT_EQ(unlisted.count(outcomes[n].entry->file), 0u) << n;
    EXPECT_EQ(ReadFile(store_.CopyPath(*outcomes[n].entry)), messages_[n]) << n;
    names.insert(outcomes[n].entry->file);
  }
  EXPECT_EQ(names.size(), kCopies);
  EXPECT_EQ(store_.List().size(), kCopies);

  // The unlisted files go as listed copies do, once they are older than the days kept.
  for (const std::string& name : unlisted)
    fs::last_write_time(store_.FolderPath() + "/" + name,
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  EXPECT_EQ(store_.ApplyRetention(30), 0u);
  EXPECT_EQ(CopyFiles().size(), 2 * kCopies);
  EXPECT_EQ(store_.ApplyRetention(7), kCopies);
  EXPECT_EQ(CopyFiles(), names);
  EXPECT_EQ(store_.List().size(), kCopies);
}

TEST_F(QuarantineBatchTest, BatchDroppedWithoutCommitLeavesNoCopy) {
  {
    QuarantineBatch batch(store_, source_);
    std::string why;
    ASSERT_TRUE(batch.Add({"Thu, 24 Dec 2026", "a@example.com", "Win", "23004", ""}, "x", &why));
  }
  EXPECT_TRUE(CopyFiles().empty());
  EXPECT_FALSE(fs::exists(store_.IndexPath()));
}

// A check's texts past its budget are in its spool: their copies are written from there, a
// stretch at a time, byte for byte, and a message whose copy an earlier pass kept (its
// server refused the deletion) gets that copy back, as one held in memory does.
TEST_F(QuarantineBatchTest, CopiesFromTheSpoolAreTheTextsAndFindTheirEarlierCopies) {
  testsupport::TempDir spoolDir;
  std::shared_ptr<platform::SpoolFile> spool = platform::SpoolFile::Create(spoolDir.Path());
  ASSERT_TRUE(spool);
  std::vector<platform::SpoolPiece> pieces(kCopies);
  for (size_t n = 0; n < kCopies; ++n)
    ASSERT_TRUE(platform::SpoolFile::Append(spool, messages_[n], &pieces[n]));
  // One large text, longer than a copy's stretch.
  const std::string large = "Subject: large\r\n\r\n" + std::string(700 * 1024, 'y') + "\r\n";
  platform::SpoolPiece largePiece;
  ASSERT_TRUE(platform::SpoolFile::Append(spool, large, &largePiece));
  auto record = [](size_t n) {
    return HistoryRecord{"Thu, 24 Dec 2026", "a@example.com", "copy " + std::to_string(n),
                         ReasonOf(n), ""};
  };

  std::vector<QuarantineBatch::Outcome> first;
  {
    QuarantineBatch batch(store_, source_);
    std::string why;
    for (size_t n = 0; n < kCopies; ++n) ASSERT_TRUE(batch.Add(record(n), pieces[n], &why)) << why;
    ASSERT_TRUE(batch.Add(record(kCopies), largePiece, &why)) << why;
    first = batch.Commit();
  }
  ASSERT_EQ(first.size(), kCopies + 1);
  for (size_t n = 0; n <= kCopies; ++n) {
    ASSERT_TRUE(first[n].entry) << first[n].why;
    std::string bytes;
    ASSERT_TRUE(store_.ReadCopy(*first[n].entry, &bytes, nullptr));
    EXPECT_TRUE(bytes == (n < kCopies ? messages_[n] : large)) << n;
  }

  // The same messages again, half from the spool and half from memory, and one of the same
  // size and fields whose bytes differ: only that one is a new copy.
  std::string changed = messages_[3];
  changed.back() = '!';
  platform::SpoolPiece changedPiece;
  ASSERT_TRUE(platform::SpoolFile::Append(spool, changed, &changedPiece));
  QuarantineBatch again(store_, source_);
  std::string why;
  for (size_t n = 0; n < kCopies; ++n) {
    if (n == 3) continue;
    ASSERT_TRUE(n % 2 ? again.Add(record(n), pieces[n], &why)
                      : again.Add(record(n), messages_[n], &why))
        << why;
  }
  ASSERT_TRUE(again.Add(record(3), changedPiece, &why)) << why;
  const std::vector<QuarantineBatch::Outcome> second = again.Commit();
  ASSERT_EQ(second.size(), kCopies);
  for (size_t k = 0; k + 1 < kCopies; ++k) {
    const size_t n = k < 3 ? k : k + 1;
    ASSERT_TRUE(second[k].entry) << second[k].why;
    EXPECT_EQ(second[k].entry->id, first[n].entry->id) << n;
  }
  ASSERT_TRUE(second.back().entry) << second.back().why;
  EXPECT_EQ(second.back().entry->id, kCopies + 2);
  std::string bytes;
  ASSERT_TRUE(store_.ReadCopy(*second.back().entry, &bytes, nullptr));
  EXPECT_EQ(bytes, changed);
  EXPECT_EQ(CopyFiles().size(), kCopies + 2);
}

}  // namespace
}  // namespace store
