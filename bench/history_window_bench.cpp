// The history window and the resident program over long histories. Each figure comes
// from a child process of its own (its peak resident memory measured by the launcher):
//   - the time from "History Report" until the window is on screen, and the peak memory
//     of a program that opens it, with 1,000 and with 100,000 records: the 100,000-record
//     figures at most 3 x the 1,000-record ones;
//   - the peak memory of the background program with a 500 MB history: start-up, a
//     batch of 200 judged messages (save and retention), then the window: under 64 MB.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/child_run.h"
#include "bench/history_corpus.h"
#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/person.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/ui/history_window.h"
#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kOpenRuns = 3;
constexpr size_t kChunk = 20000;  // records made and saved at a time

// Writes a history of at least count records and at least bytes bytes.
size_t MakeHistory(const std::string& path, size_t count, uint64_t bytes) {
  store::History history;
  size_t made = 0;
  struct stat st {};
  auto size = [&] {
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  };
  for (uint32_t seed = 1; made < count || size() < bytes; ++seed) {
    const size_t n = count > made ? std::min(kChunk, count - made) : kChunk;
    history.AppendAll(bench::MakeHistoryRecords(n, seed));
    store::HistoryStore::Save(path, history);
    made += n;
  }
  return made;
}

// The window's opening, as "History Report" does it.
double OpenWindow(ui::HistoryWindow& window) {
  const auto start = std::chrono::steady_clock::now();
  window.PrepareOpening();
  if (std::getenv("HISTORY_BENCH_STEPS"))
    std::printf("prepared %.6f\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  window.show();
  // Until it is on screen and painted.
  for (int spins = 0; !(window.windowHandle() && window.windowHandle()->isExposed()); ++spins) {
    if (spins > 100000) return -1;
    QApplication::processEvents();
  }
  QApplication::processEvents();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("window shows %d of the history's rows\n", window.RowCount());
  return seconds;
}

int WindowChild(const std::string& folder) {
  int argc = 1;
  char name[] = "history_window_bench";
  char* argv[] = {name, nullptr};
  QApplication qt(argc, argv);
  store::AppState app;
  app.installPath = folder;
  store::HistoryStore::Load(app.PathOf(store::HistoryStore::kFileName), app.history);
  // The window is made at start-up, and indexes the file from then on; the person opens
  // it some time later.
  const auto made = std::chrono::steady_clock::now();
  ui::HistoryWindow window(app);
  window.WaitUntilIndexed();
  std::printf("INDEX %.6f\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count());
  const double seconds = OpenWindow(window);
  std::printf("OPEN %.6f\n", seconds);
  return seconds >= 0 ? 0 : 1;
}

int ResidentChild(const std::string& folder) {
  int argc = 1;
  char name[] = "history_window_bench";
  char* argv[] = {name, nullptr};
  QApplication qt(argc, argv);
  store::AppState app;
  app.installPath = folder;
  store::HistoryStore::Load(app.PathOf(store::HistoryStore::kFileName), app.history);
  app.workingSettings.mailLifeTimeDays = 100000;
  engine::AbsentPerson person;
  engine::CycleState cycle;
  engine::AppBatchProcessor batch(app, cycle, person);
  std::vector<engine::FetchedMessage> messages;
  for (int i = 0; i < 200; ++i) {
    messages.push_back(testsupport::Pop3Reply(
        std::string("+OK 10000 octets\r\nFrom: s") + std::to_string(i) +
            "@example.com\r\nSubject: batch " + std::to_string(i) +
            "\r\nDate: Thu, 24 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + std::to_string(i) +
            "@x>\r\n\r\n" + std::string(10000, 'x') + "\r\n.\r\n",
        i + 1));
  }
  ui::HistoryWindow window(app);  // made at start-up, as the filter options page makes it
  batch.JudgeBatch({"Home", "pop", &engine::ProtocolForLetter('P'), 0}, messages);
  const double seconds = OpenWindow(window);
  std::printf("OPEN %.6f\n", seconds);
  return seconds >= 0 ? 0 : 1;
}

// The figure a child printed after "OPEN " or "INDEX ".
double PrintedSeconds(const bench::ChildRun& run, const std::string& what) {
  const size_t at = run.output.find(what + " ");
  return at == std::string::npos ? -1 : std::atof(run.output.c_str() + at + what.size() + 1);
}
double OpenSeconds(const bench::ChildRun& run) { return PrintedSeconds(run, "OPEN"); }

struct Figures {
  double seconds = -1;
  uint64_t peakBytes = 0;
  double indexSeconds = -1;  // the indexing at start-up, before the opening
};

Figures MeasureOpening(const std::string& self, size_t records) {
  testsupport::TempDir dir;
  MakeHistory(dir.File(store::HistoryStore::kFileName), records, 0);
  std::vector<double> seconds, peaks, index;
  for (int run = 0; run < kOpenRuns; ++run) {
    bench::ChildRun child = bench::RunChild({self, "window", dir.Path()});
    if (!child.exitedZero) {
      std::printf("window child failed:\n%s\n", child.output.c_str());
      return {};
    }
    if (std::getenv("HISTORY_BENCH_STEPS")) std::printf("%s", child.output.c_str());
    seconds.push_back(OpenSeconds(child));
    peaks.push_back(static_cast<double>(child.peakBytes));
    index.push_back(PrintedSeconds(child, "INDEX"));
  }
  return {bench::Median(seconds), static_cast<uint64_t>(bench::Median(peaks)),
          bench::Median(index)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "window") return WindowChild(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "resident") return ResidentChild(argv[2]);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  bench::StartLauncher();
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  const std::string program(self, static_cast<size_t>(length));

  const Figures small = MeasureOpening(program, 1000);
  const Figures large = MeasureOpening(program, 100000);
  std::printf("history window: 1,000 records %s, %s; 100,000 records %s, %s\n",
              bench::Duration(small.seconds).c_str(), bench::Megabytes(small.peakBytes).c_str(),
              bench::Duration(large.seconds).c_str(), bench::Megabytes(large.peakBytes).c_str());
  const double timeRatio = large.seconds / small.seconds;
  const double memoryRatio = static_cast<double>(large.peakBytes) / small.peakBytes;
  bench::Report("history window open, 100,000 records",
                bench::Duration(large.seconds) + " (" + bench::Ratio(timeRatio) + ")",
                bench::Duration(small.seconds) + " (1,000 records)", "<= 3x, < 0.5 s",
                small.seconds > 0 && timeRatio <= 3.0 && large.seconds < 0.5);
  bench::Report("history window memory, 100,000 records",
                bench::Megabytes(large.peakBytes) + " (" + bench::Ratio(memoryRatio) + ")",
                bench::Megabytes(small.peakBytes) + " (1,000 records)", "<= 3x",
                small.peakBytes > 0 && memoryRatio <= 3.0);

  bench::ReportFigure("history index at start-up, 100,000 records",
                      bench::Duration(large.indexSeconds),
                      bench::Duration(small.indexSeconds) + " (1,000 records)");

  testsupport::TempDir dir;
  const std::string path = dir.File(store::HistoryStore::kFileName);
  const size_t records = MakeHistory(path, 0, uint64_t{500} << 20);
  struct stat st {};
  ::stat(path.c_str(), &st);
  bench::ChildRun resident = bench::RunChild({program, "resident", dir.Path()});
  std::printf("resident program: %zu records, %s history; window open %s\n%s", records,
              bench::Megabytes(static_cast<double>(st.st_size)).c_str(),
              bench::Duration(OpenSeconds(resident)).c_str(), resident.output.c_str());
  bench::Report("resident program, 500 MB history, peak",
                bench::Megabytes(static_cast<double>(resident.peakBytes)),
                bench::Megabytes(static_cast<double>(st.st_size)) + " history", "< 64 MB",
                resident.exitedZero && resident.peakBytes < (uint64_t{64} << 20));
  return 0;
}
