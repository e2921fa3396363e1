// The check cycle appends and saves on its threads while the window thread reads,
// replaces and clears: nothing may be lost and the file must mirror the history.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_store.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

HistoryRecord Numbered(int thread, int i) {
  return {"Thu, 04 Mar 2004", std::string("t").append(std::to_string(thread)),
          std::string("m").append(std::to_string(i)), "", "b"};
}

TEST(HistoryConcurrencyTest, RecordAppendedBetweenTakeAndMarkSavedStaysPending) {
  History history;
  history.Append(Numbered(0, 0));
  History::Pending first = history.TakePending();
  history.Append(Numbered(0, 1));  // another batch, while the first save writes
  history.MarkSaved(first, 100);
  History::Pending second = history.TakePending();
  EXPECT_FALSE(second.rewrite);
  std::vector<HistoryRecord> pending;
  size_t next = second.first;
  ASSERT_TRUE(history.VisitPending(second, &next, [&](const HistoryRecord& record) {
    pending.push_back(record);
    return true;
  }));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0], Numbered(0, 1));
}

TEST(HistoryConcurrencyTest, ChangeBetweenTakeAndMarkSavedForcesARewrite) {
  History history;
  history.Append(Numbered(0, 0));
  history.MarkSaved(history.TakePending(), 100);
  history.Append(Numbered(0, 1));
  History::Pending taken = history.TakePending();
  history.ReplaceReason(1, "23009");  // the record just taken changes before it is written
  history.MarkSaved(taken, 200);
  EXPECT_TRUE(history.TakePending().rewrite);
}

TEST(HistoryConcurrencyTest, ThreadsAppendSaveAndReadWithoutLosingRecords) {
  testsupport::TempDir dir;
  const std::string path = dir.File(HistoryStore::kFileName);
  History history;
  constexpr int kThreads = 4, kPerThread = 150;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    size_t seen = 0;
    while (!done) {
      std::vector<HistoryRecord> snapshot = history.Snapshot();
      EXPECT_GE(snapshot.size(), seen);
      seen = snapshot.size();
      if (seen > 3) history.ReplaceReason(seen / 2, "23009");
    }
  });
  std::vector<std::thread> engines;
  for (int t = 0; t < kThreads; ++t) {
    engines.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        history.Append(Numbered(t, i));
        HistoryStore::Save(path, history);
      }
    });
  }
  for (std::thread& engine : engines) engine.join();
  done = true;
  reader.join();

  HistoryStore::Save(path, history);
  EXPECT_EQ(history.Size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(testsupport::ReadFile(path), history_format::Encode(history.Snapshot()));
}

TEST(HistoryConcurrencyTest, ClearWhileSavingLeavesOnlyLaterRecords) {
  testsupport::TempDir dir;
  const std::string path = dir.File(HistoryStore::kFileName);
  History history;
  std::atomic<bool> stop{false};
  std::thread engine([&] {
    for (int i = 0; !stop; ++i) {
      history.Append(Numbered(1, i));
      HistoryStore::Save(path, history);
    }
  });
  for (int i = 0; i < 20; ++i) {
    HistoryStore::Clear(path, history);
    std::this_thread::yield();
  }
  stop = true;
  engine.join();
  HistoryStore::Save(path, history);
  EXPECT_EQ(testsupport::ReadFile(path), history_format::Encode(history.Snapshot()));
}

}  // namespace
}  // namespace store
