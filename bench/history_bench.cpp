// The history file: a save after one more judged message must cost about the same
// whatever the history's length (the file is appended to, not rewritten), and indexing a
// long history for the window must cost little more than reading its bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_report.h"
#include "bench/history_corpus.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_index.h"
#include "mailfilter/store/history_store.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kAppends = 41;
constexpr int kLoadRuns = 7;

// Median seconds of one Save after one Append, for a history of count records.
double AppendSaveSeconds(const std::string& path, size_t count) {
  ::unlink(path.c_str());
  store::History history;
  history.AppendAll(bench::MakeHistoryRecords(count, 1));
  store::HistoryStore::Save(path, history);  // the first save writes the whole file
  std::vector<store::HistoryRecord> extra = bench::MakeHistoryRecords(kAppends, 2);
  std::vector<double> seconds;
  for (store::HistoryRecord& record : extra) {
    history.Append(std::move(record));
    seconds.push_back(bench::SecondsOf([&] { store::HistoryStore::Save(path, history); }));
  }
  return bench::Median(seconds);
}

// The least any loader must do: read the bytes and find where each record ends.
size_t ReadAndSplit(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string bytes(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  std::vector<std::string_view> records;
  const std::string_view mark = store::history_format::kEndMark;
  for (size_t pos = 0; pos < got;) {
    const void* hit = ::memmem(bytes.data() + pos, got - pos, mark.data(), mark.size());
    if (hit == nullptr) break;
    size_t end = static_cast<size_t>(static_cast<const char*>(hit) - bytes.data());
    records.emplace_back(bytes.data() + pos, end - pos);
    pos = end + mark.size() + 2;
  }
  return records.size();
}

void SaveBenchmark(const std::string& path) {
  const double small = AppendSaveSeconds(path, 1000);
  const double large = AppendSaveSeconds(path, 100000);
  const double ratio = large / small;
  std::printf("history save after one append: 1,000 records %s, 100,000 records %s\n",
              bench::Duration(small).c_str(), bench::Duration(large).c_str());
  bench::Report("history Save, +1 record to 100,000",
                bench::Duration(large) + " (" + bench::Ratio(ratio) + ")",
                bench::Duration(small) + " (+1 to 1,000)", "<= 2x", ratio <= 2.0);
}

void IndexBenchmark(const std::string& path) {
  ::unlink(path.c_str());
  {
    store::History history;
    history.AppendAll(bench::MakeHistoryRecords(100000, 3));
    store::HistoryStore::Save(path, history);
  }
  size_t split = ReadAndSplit(path);  // warms the page cache for both
  size_t indexed = 0;
  std::vector<double> baseline, index;
  for (int i = 0; i < kLoadRuns; ++i) {
    baseline.push_back(bench::SecondsOf([&] { split = ReadAndSplit(path); }));
    store::HistoryIndex built;  // dropped outside the timing
    index.push_back(bench::SecondsOf([&] { built.Refresh(path); }));
    indexed = built.Size();
  }
  const double ratio = bench::Median(index) / bench::Median(baseline);
  std::printf("history index: %zu records (read and split found %zu)\n", indexed, split);
  bench::Report("history index, 100,000 records",
                bench::Duration(bench::Median(index)) + " (" + bench::Ratio(ratio) + ")",
                bench::Duration(bench::Median(baseline)) + " (read + split)", "<= 3x",
                ratio <= 3.0 && indexed == split);
}

}  // namespace

int main() {
  testsupport::TempDir dir;
  const std::string path = dir.File(store::HistoryStore::kFileName);
  SaveBenchmark(path);
  IndexBenchmark(path);
  return 0;
}
