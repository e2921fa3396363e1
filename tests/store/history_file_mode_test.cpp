#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
