// Start-up with a long history and a long spam word list: the time from the program's
// start until the check timer would be armed (history, settings, sender lists and the
// classification copy of the spam words).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/history_corpus.h"
#include "mailfilter/store/history_index.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/settings_store.h"
#include "mailfilter/store/startup.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRuns = 7;

void Install(const std::string& folder) {
  platform::Registry registry;
  registry.CreateKey(platform::kProductKey);
  registry.SetString(platform::kProductKey, "Path", folder);
  store::AppState app;
  app.installPath = folder;
  app.settingsPath = folder + "/Settings.ini";
  for (int i = 0; i < 5000; ++i)
    app.spamWordList.push_back(std::string("spam word ") + std::to_string(i) + ">" +
                               std::to_string(1 + i % 60));
  for (int i = 0; i < 20; ++i)
    app.extensionList.push_back(std::string("x") + std::to_string(10 + i));
  store::SettingsStore::SaveSettings(app);
  app.history.AppendAll(bench::MakeHistoryRecords(100000, 5));
  store::HistoryStore::Save(app.PathOf(store::HistoryStore::kFileName), app.history);
}

}  // namespace

int main() {
  testsupport::TempDir dir;
  testsupport::IsolateEnvironment(dir.Path());
  Install(dir.Path());
  size_t records = 0, words = 0;
  std::vector<double> seconds;
  for (int run = 0; run < kRuns; ++run) {
    // Made and dropped outside the timing: the program keeps its state to the end.
    auto app = std::make_unique<store::AppState>();
    seconds.push_back(bench::SecondsOf([&] {
      if (store::RunStartup(*app) != store::StartupResult::Started) return;
      store::LoadRulesAndSpamTable(*app);
    }));
    store::HistoryIndex index;  // the records stay in the file: counted outside the timing
    index.Refresh(app->PathOf(store::HistoryStore::kFileName));
    records = index.Size();
    words = app->spam.expressions.size();
  }
  std::printf("start-up: %zu history records, %zu spam words\n", records, words);
  bench::ReportFigure("start-up, 100,000 records + 5,000 words",
                      bench::Duration(bench::Median(seconds)), "(no goal)");
  return records == 100000 && words == 5000 ? 0 : 1;
}
