// "Settings.ini" with long lists: closing the configuration window writes the file once,
// and that must cost little more than writing the same bytes in one go (both replace the
// file the same way: temporary file, flush, rename).
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "mailfilter/store/settings_store.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRuns = 15;

std::vector<std::string> SpamWords(int count, int variant) {
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i)
    words.push_back(std::string("spam expression ") + std::to_string(i * 7 + variant) + ">" +
                    std::to_string(1 + (i + variant) % 90));
  return words;
}

std::vector<std::string> Extensions(int count) {
  std::vector<std::string> extensions;
  for (int i = 0; i < count; ++i)
    extensions.push_back(std::string("x") + std::to_string(10 + i % 90));
  return extensions;
}

}  // namespace

int main() {
  testsupport::TempDir dir;
  store::AppState app;
  app.installPath = dir.Path();
  app.settingsPath = dir.File("Settings.ini");
  app.extensionList = Extensions(200);
  // The file as an earlier close left it; each timed save then writes changed lists.
  app.spamWordList = SpamWords(5000, 0);
  store::SettingsStore::SaveSettings(app);

  std::vector<double> saves, plain;
  for (int run = 1; run <= kRuns; ++run) {
    app.spamWordList = SpamWords(5000, run);
    app.workingSettings.securityLevel = run % 5;
    saves.push_back(bench::SecondsOf([&] { store::SettingsStore::SaveSettings(app); }));
    const std::string bytes = testsupport::ReadFile(app.settingsPath);
    const std::string copy = dir.File("Same bytes.ini");
    plain.push_back(bench::SecondsOf([&] { platform::ReplaceFileAtomically(copy, bytes); }));
  }
  const double ratio = bench::Median(saves) / bench::Median(plain);
  std::printf("settings file: %zu bytes\n", testsupport::ReadFile(app.settingsPath).size());
  bench::Report("SaveSettings, 5,000 words + 200 extensions",
                bench::Duration(bench::Median(saves)) + " (" + bench::Ratio(ratio) + ")",
                bench::Duration(bench::Median(plain)) + " (same bytes at once)", "<= 2x",
                ratio <= 2.0);
  return 0;
}
