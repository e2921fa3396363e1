// The quarantine's copies of one deletion pass: how long QuarantineBatch takes to add and
// commit 2,000 copies, first of mixed sizes (2-200 KB), then of the 30 KB a typical spam
// message has. Each run starts in an empty install folder; the figures are medians.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "mailfilter/store/quarantine_batch.h"
#include "mailfilter/store/quarantine_store.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kCopies = 2000;
constexpr int kRuns = 5;

// A message of about size bytes: headers, then lines of text.
std::string Message(size_t n, size_t size) {
  std::string text = "From: sender" + std::to_string(n) + "@spam.example\r\nSubject: offer " +
                     std::to_string(n) + "\r\n\r\n";
  while (text.size() < size)
    text += "Line " + std::to_string(text.size()) + " of an offer nobody asked for.\r\n";
  text.resize(size);
  return text;
}

// Sizes spread over [low, high] by a fixed sequence, so every run writes the same bytes.
std::vector<std::string> Messages(size_t low, size_t high) {
  std::vector<std::string> messages;
  uint64_t state = 12345;
  for (size_t n = 0; n < kCopies; ++n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    messages.push_back(Message(n, low == high ? low : low + (state >> 33) % (high - low + 1)));
  }
  return messages;
}

struct Run {
  double add = 0, commit = 0;
};

Run OnePass(const std::vector<std::string>& messages) {
  testsupport::TempDir install;
  const auto moment = std::chrono::system_clock::now();
  store::QuarantineStore store(install.Path(), [moment] { return moment; });
  store::QuarantineBatch batch(store, {"Home", 'P', "pop.example", "jo"});
  Run run;
  run.add = bench::SecondsOf([&] {
    for (size_t n = 0; n < messages.size(); ++n) {
      store::HistoryRecord record{"Thu, 04 Mar 2004", "sender@spam.example",
                                  "offer " + std::to_string(n), n % 3 ? "23004" : "23009", ""};
      std::string why;
      if (!batch.Add(record, messages[n], &why)) std::fprintf(stderr, "add: %s\n", why.c_str());
    }
  });
  run.commit = bench::SecondsOf([&] {
    for (const store::QuarantineBatch::Outcome& outcome : batch.Commit())
      if (!outcome.entry) std::fprintf(stderr, "commit: %s\n", outcome.why.c_str());
  });
  return run;
}

void Measure(const std::string& name, const std::vector<std::string>& messages) {
  std::vector<double> adds, commits, totals;
  for (int i = 0; i < kRuns; ++i) {
    const Run run = OnePass(messages);
    adds.push_back(run.add);
    commits.push_back(run.commit);
    totals.push_back(run.add + run.commit);
  }
  std::printf("%s: Add loop %s, Commit %s\n", name.c_str(),
              bench::Duration(bench::Median(adds)).c_str(),
              bench::Duration(bench::Median(commits)).c_str());
  bench::ReportFigure(name, bench::Duration(bench::Median(totals)), "-");
}

}  // namespace

int main() {
  Measure("quarantine batch, 2,000 copies of 2-200 KB", Messages(2 * 1024, 200 * 1024));
  Measure("quarantine batch, 2,000 copies of 30 KB", Messages(30 * 1024, 30 * 1024));
  return 0;
}
