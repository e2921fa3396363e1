// The quarantine folder is checked once, when it is opened; listing and retention then
// reach the index, the day folders and the copies through that open folder alone. A link
// in a day folder's place, or a folder swapped in under the quarantine's name after the
// check, is never followed: nothing it leads to is listed, read or removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "mailfilter/store/quarantine_store.h"
#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using testsupport::ReadFile;
using testsupport::WriteFile;

const char kMessage[] = "From: a@example.com\r\nSubject: Win\r\n\r\nbody\r\n";

// Sets path's times a month back, past any retention the tests apply.
void MakeOld(const std::string& path) {
  const auto month = std::chrono::system_clock::now() - hours(24 * 30);
  const timespec old{std::chrono::system_clock::to_time_t(month), 0};
  const timespec times[2] = {old, old};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class QuarantineLinksTest : public ::testing::Test {
 protected:
  QuarantineStore Store() {
    return QuarantineStore(dir.Path(), [this] { return now; });
  }
  std::optional<QuarantineEntry> Save(const std::string& subject) {
    HistoryRecord record{"Thu, 24 Dec 2026", "a@example.com", subject, "23004", "body"};
    return Store().Save({"work", 'P', "pop.example.org", "jo"}, record, kMessage, nullptr);
  }
  // A copy saved ten days ago, and one a day ago; now is the present again.
  void SaveOldAndRecent() {
    now = start - hours(24 * 10);
    old = Save("old");
    now = start - hours(24);
    recent = Save("recent");
    now = start;
    ASSERT_TRUE(old && recent);
  }
  std::string Quarantine() { return Store().FolderPath(); }

  testsupport::TempDir dir;
  const std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
  std::chrono::system_clock::time_point now = start;
  std::optional<QuarantineEntry> old, recent;
};

// The day folder of a copy is a link to a folder of the user's own elsewhere that holds
// a file of the copy's name and an old .eml: the copy is not listed nor read, and
// retention removes nothing there.
TEST_F(QuarantineLinksTest, ADayFolderLinkIsNeitherListedNorFollowed) {
  SaveOldAndRecent();
  const fs::path day = fs::path(Quarantine()) / fs::path(old->file).parent_path();
  const std::string name = fs::path(old->file).filename();
  const std::string elsewhere = dir.File("elsewhere");
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  WriteFile(elsewhere + "/" + name, "the user's own file");
  WriteFile(elsewhere + "/notes.eml", "another of the user's own files");
  MakeOld(elsewhere + "/" + name);
  MakeOld(elsewhere + "/notes.eml");
  fs::rename(day, dir.File("real-day"));
  fs::create_directory_symlink(elsewhere, day);

  std::vector<QuarantineEntry> listed = Store().List();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].record.subject, "recent");
  std::string copy, why;
  EXPECT_FALSE(Store().ReadCopy(*old, &copy, &why));
  EXPECT_TRUE(copy.empty());

  Store().ApplyRetention(7);
  EXPECT_EQ(ReadFile(elsewhere + "/" + name), "the user's own file");
  EXPECT_TRUE(fs::exists(elsewhere + "/notes.eml"));
  EXPECT_TRUE(fs::is_symlink(day));
  ASSERT_EQ(Store().List().size(), 1u);
  EXPECT_EQ(Store().List()[0].record.subject, "recent");
}

// Retention reads the clock once the folder is open and locked, so a clock that swaps the
// quarantine's name for a link to a decoy comes between the check and every use.
TEST_F(QuarantineLinksTest, RetentionWorksOnTheFolderItCheckedThoughItsNameIsSwapped) {
  SaveOldAndRecent();
  const std::string decoy = dir.File("decoy");
  const std::string moved = dir.File("moved");
  fs::copy(Quarantine(), decoy, fs::copy_options::recursive);
  const std::string decoyIndex = ReadFile(decoy + "/index.tsv");
  bool swapped = false;
  QuarantineStore store(dir.Path(), [&] {
    if (!swapped) {
      swapped = true;
      fs::rename(Quarantine(), moved);
      fs::create_directory_symlink(decoy, Quarantine());
    }
    return start;
  });
  EXPECT_EQ(store.ApplyRetention(7), 1u);
  ASSERT_TRUE(swapped);
  // The folder that was checked lost its old copy and that copy's line...
  EXPECT_FALSE(fs::exists(moved + "/" + old->file));
  EXPECT_TRUE(fs::exists(moved + "/" + recent->file));
  EXPECT_EQ(ParseIndex(ReadFile(moved + "/index.tsv")).size(), 1u);
  // ... and the decoy is as it was.
  EXPECT_TRUE(fs::exists(decoy + "/" + old->file));
  EXPECT_EQ(ReadFile(decoy + "/index.tsv"), decoyIndex);
  // Under its name now is a link, which a new look refuses.
  EXPECT_TRUE(Store().List().empty());
}

// The same swap by another local user, in an install folder everybody may write to (one
// made under umask 000): their folder's index names a copy in a "day folder" that is a
// link to a private folder of ours. Retention keeps to our quarantine, and our file stays.
TEST_F(QuarantineLinksTest, AnotherUsersSwapAfterTheCheckRemovesNothingOfOurs) {
  std::string whyNot;
  std::optional<testsupport::LocalUser> other = testsupport::SecondLocalUser(&whyNot);
  if (!other) GTEST_SKIP() << whyNot;
  SaveOldAndRecent();
  fs::permissions(dir.Path(), fs::perms::all);
  const std::string ours = dir.File("ours");
  fs::create_directory(ours);
  fs::permissions(ours, fs::perms::owner_all);
  WriteFile(ours + "/letter.eml", "ours");
  QuarantineEntry bait = *old;
  bait.file = "2026-01-01/letter.eml";
  const std::string theirs = dir.File("theirs");
  const std::string moved = dir.File("Quarantine.old");
  bool swapped = false;
  QuarantineStore store(dir.Path(), [&] {
    if (!swapped) {
      swapped = testsupport::RunAsUser(*other, [&] {
        std::error_code error;
        fs::create_directory(theirs, error);
        fs::permissions(theirs, fs::perms::owner_all, error);
        fs::create_directory_symlink(ours, theirs + "/2026-01-01", error);
        WriteFile(theirs + "/index.tsv", FormatIndexLine(bait));
        fs::rename(Quarantine(), moved, error);
        if (error) return false;
        fs::create_directory_symlink(theirs, Quarantine(), error);
        return !error;
      });
    }
    return start;
  });
  EXPECT_EQ(store.ApplyRetention(7), 1u);
  ASSERT_TRUE(swapped) << "the other user could not swap the folder";
  EXPECT_EQ(ReadFile(ours + "/letter.eml"), "ours");
  EXPECT_FALSE(fs::exists(moved + "/" + old->file));
  EXPECT_TRUE(fs::exists(moved + "/" + recent->file));
  EXPECT_EQ(ParseIndex(ReadFile(moved + "/index.tsv")).size(), 1u);
  EXPECT_EQ(ReadFile(theirs + "/index.tsv"), FormatIndexLine(bait));
  EXPECT_TRUE(Store().List().empty());
}

}  // namespace
}  // namespace store
