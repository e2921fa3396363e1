// The check cycle appends and saves on its threads while the window thread reads the file
// through its index and clears it: nothing may be lost, the window never sees a record
// half written, and the file holds every record once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_index.h"
#include "mailfilter/store/history_store.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

HistoryRecord Numbered(int thread, int i) {
  return {"Thu, 04 Mar 2004", std::string("t").append(std::to_string(thread)),
          std::string("m").append(std::to_string(i)), "", std::string(200 + i % 700, 'b')};
}

TEST(HistoryConcurrencyTest, RecordAppendedBetweenTakeAndMarkSavedStaysUnsaved) {
  History history;
  history.Append(Numbered(0, 0));
  History::Pending first = history.TakePending();
  history.Append(Numbered(0, 1));  // another batch, while the first save writes
  ASSERT_TRUE(history.MarkSaved(first, 100));
  EXPECT_EQ(history.Size(), 2u);
  ASSERT_EQ(history.Unsaved(), (std::vector<HistoryRecord>{Numbered(0, 1)}));
  History::Pending second = history.TakePending();
  EXPECT_EQ(second.first, 1u);
  EXPECT_EQ(second.fileBytes, 100u);
}

TEST(HistoryConcurrencyTest, ChangeBetweenTakeAndMarkSavedKeepsTheRecordsUnsaved) {
  History history;
  history.Append(Numbered(0, 0));
  History::Pending taken = history.TakePending();
  history.ReplaceReason(0, "23009");  // the record just taken changes before it is written
  EXPECT_FALSE(history.MarkSaved(taken, 200));
  ASSERT_EQ(history.Unsaved().size(), 1u);
  EXPECT_EQ(history.Unsaved()[0].reason, "23009");
}

TEST(HistoryConcurrencyTest, WindowReadsWhileThreadsAppendAndSave) {
  testsupport::TempDir dir;
  const std::string path = dir.File(HistoryStore::kFileName);
  History history;
  constexpr int kThreads = 4, kPerThread = 150;
  std::atomic<bool> done{false};
  std::thread window([&] {
    HistoryIndex index;
    size_t seen = 0;
    while (!done) {
      EXPECT_FALSE(index.Refresh(path) && seen > 0) << "appends only extend the index";
      EXPECT_GE(index.Size(), seen);
      for (size_t i = seen; i < index.Size(); ++i) {
        // Every record the index has is whole: its body is all there.
        const HistoryRecord record = index.Read(i);
        EXPECT_EQ(record.date, "Thu, 04 Mar 2004");
        EXPECT_EQ(record.body, std::string(record.body.size(), 'b'));
        const int number = std::stoi(record.subject.substr(1));
        EXPECT_EQ(record.body.size(), static_cast<size_t>(200 + number % 700));
      }
      seen = index.Size();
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
  window.join();

  HistoryStore::Save(path, history);
  EXPECT_EQ(history.Size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_TRUE(history.Unsaved().empty());
  std::vector<HistoryRecord> records = HistoryStore::ReadAll(path, history);
  ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (const HistoryRecord& record : records) {  // each thread's records in its order
    const int thread = std::stoi(record.from.substr(1));
    EXPECT_EQ(record, Numbered(thread, next[thread]++));
  }
  HistoryIndex index;
  index.Refresh(path);
  EXPECT_EQ(index.Size(), records.size());
}

TEST(HistoryConcurrencyTest, ClearWhileSavingLeavesOnlyLaterRecords) {
  testsupport::TempDir dir;
  const std::string path = dir.File(HistoryStore::kFileName);
  History history;
  std::atomic<bool> stop{false};
  std::atomic<int> appended{0};
  std::thread engine([&] {
    for (int i = 0; !stop; ++i) {
      history.Append(Numbered(1, i));
      HistoryStore::Save(path, history);
      appended = i + 1;
    }
  });
  HistoryIndex index;
  for (int i = 0; i < 20; ++i) {
    HistoryStore::Clear(path, history);
    index.Refresh(path);
    std::this_thread::yield();
  }
  stop = true;
  engine.join();
  HistoryStore::Save(path, history);
  // What the file holds is a run of the last records, with no gap and nothing twice.
  std::vector<HistoryRecord> records = HistoryStore::ReadAll(path, history);
  EXPECT_EQ(records.size(), history.Size());
  for (size_t k = 0; k < records.size(); ++k)
    EXPECT_EQ(records[k], Numbered(1, appended - static_cast<int>(records.size() - k)));
  index.Refresh(path);
  EXPECT_EQ(index.Size(), records.size());
}

}  // namespace
}  // namespace store
