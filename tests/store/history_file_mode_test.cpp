#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "mailfilter/store/history_store.h"
#include "tests/support/temp_dir.h"

namespace {

// The history keeps pieces of every judged message, so nobody but its owner may read it,
// whether the first save appends or rewrites.
TEST(HistoryFileMode, NewHistoryFileIsReadableByItsOwnerOnly) {
  for (bool afterLoad : {false, true}) {
    testsupport::TempDir dir;
    const std::string path = dir.File("history.jov");
    store::History history;
    if (afterLoad) store::HistoryStore::Load(path, history);
    history.Append({"Thu, 04 Mar 2004", "a@b.example", "s", "", "body"});
    store::HistoryStore::Save(path, history);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << (afterLoad ? "rewrite" : "append");
  }
}

// A history an older version left readable by others is made owner-only by the next
// save, whichever way the save goes.
TEST(HistoryFileMode, ExistingOpenHistoryBecomesOwnerOnlyOnSave) {
  for (bool rewrite : {false, true}) {
    testsupport::TempDir dir;
    const std::string path = dir.File("history.jov");
    store::History history;
    history.Append({"Thu, 04 Mar 2004", "a@b.example", "s", "", "body"});
    store::HistoryStore::Save(path, history);
    ::chmod(path.c_str(), 0644);
    store::History loaded;
    store::HistoryStore::Load(path, loaded);  // its first save rewrites the file
    store::History& saved = rewrite ? loaded : history;
    saved.Append({"Thu, 04 Mar 2004", "c@d.example", "t", "", "more"});
    ASSERT_TRUE(store::HistoryStore::Save(path, saved));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << (rewrite ? "rewrite" : "append");
  }
}

// A disk that fills during an append (here a file size limit, which fails the write as a
// full disk does) must not leave the file cut inside a record, and must be reported.
TEST(HistoryFileMode, AppendThatRunsOutOfRoomLeavesTheFileAsItWas) {
  testsupport::TempDir dir;
  const std::string path = dir.File("history.jov");
  store::History history;
  history.Append({"Thu, 04 Mar 2004", "a@b.example", "s", "", "body"});
  ASSERT_TRUE(store::HistoryStore::Save(path, history));
  const std::string before = testsupport::ReadFile(path);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(before.size() + 1000), RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    history.Append({"Thu, 04 Mar 2004", "c@d.example", "t", "", std::string(100000, 'x')});
    std::string why;
    const bool saved = store::HistoryStore::Save(path, history, &why);
    ::_exit(!saved && why == "File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not fail as told";
  EXPECT_EQ(testsupport::ReadFile(path), before);
}

}  // namespace
