// A crash (here a SIGKILL at a random moment) in the middle of a save must leave every
// data file with its old or its new content: a replaced file whole, an appended file with
// its old bytes and zero or more whole records after them. Nothing torn, nothing missing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "mailfilter/store/account_store.h"
#include "mailfilter/store/app_state.h"
#include "mailfilter/store/history.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/sender_list_store.h"
#include "mailfilter/store/sender_rules.h"
#include "mailfilter/store/settings_store.h"
#include "platform/registry.h"
#include "tests/reliability/kill_rig.h"
#include "tests/support/temp_dir.h"

namespace reliability {
namespace {

enum class Growth { Replace, Append };

struct FileRule {
  std::string name;
  Growth growth;
  std::string recordEnd;  // Append: how every whole record ends
};

struct Scenario {
  std::string name;
  std::vector<FileRule> files;
  std::function<void(const std::string& folder)> setUp;   // the old state
  std::function<void(const std::string& folder)> change;  // run in the child
  // Checks that the bytes cannot tell (the registry hive); empty when all is well.
  std::function<std::string(const std::string& folder)> check;
};

constexpr const char* kEndOfHistoryRecord = ">>==<JOVENDMSG>==<<\r\n";
constexpr const char* kKey = "HKLM\\Software\\Vantrel\\Orvik\\Zelmar";

store::HistoryRecord Record(int n) {
  return {"Thu, 04 Mar 2004", "sender" + std::to_string(n) + "@example.com",
          "Subject " + std::to_string(n), n % 2 ? "" : "23004",
          "Message-ID: <" + std::to_string(n) + "@x> body " + std::string(200, 'b')};
}

// Records first to last, judged days ago.
void SaveHistoryJudged(const std::string& folder, int first, int last, int days) {
  store::History history;
  store::HistoryStore::Load(folder + "/history.jov", history);
  for (int n = first; n <= last; ++n) history.Append(Record(n));
  store::HistoryStore::Save(folder + "/history.jov", history,
                            std::chrono::system_clock::now() - std::chrono::hours(24 * days));
}

void SaveHistory(const std::string& folder, int records) {
  store::History history;
  for (int n = 1; n <= records; ++n) history.Append(Record(n));
  store::HistoryStore::Save(folder + "/history.jov", history);
}

void SaveSettings(const std::string& folder, int32_t port, size_t words) {
  store::AppState app;
  app.installPath = folder;
  app.settingsPath = folder + "/Settings.ini";
  app.workingSettings.pop3Port = port;
  app.workingSettings.securityLevel = port % 5;
  app.extensionList = {"exe", "scr", "pif"};
  for (size_t i = 0; i < words; ++i) app.spamWordList.push_back("word " + std::to_string(i) + ">3");
  store::SettingsStore::SaveSettings(app);
}

store::MailAccount Account(int n) {
  return {'P', "Account " + std::to_string(n), "pop.example.com", "bob", "secret", -1};
}

std::string RegistryCheck(const std::string& folder) {
  platform::Registry registry(folder + "/registry.db");
  auto language = registry.QueryString(kKey, "Language", 255);
  auto total = registry.QueryDword(kKey, "Total Count");
  auto today = registry.QueryDword(kKey, "Today Count");
  if (!language || (*language != "English" && *language != "Deutsch"))
    return "Language is " + language.value_or("missing");
  if (!total || (*total != 1 && *total != 2)) return "Total Count is torn or missing";
  if (today && *today != 7) return "Today Count is torn";
  return "";
}

std::vector<Scenario> Scenarios() {
  using store::SenderListStore;
  const std::string friends = SenderListStore::kFriendFile;
  const std::string blocked = SenderListStore::kBlockedFile;
  return {
      {"HistoryAppends",
       {{"history.jov", Growth::Append, kEndOfHistoryRecord}},
       [](const std::string& f) { SaveHistory(f, 3); },
       [](const std::string& f) {
         store::History history;
         store::HistoryStore::Load(f + "/history.jov", history);
         for (int n = 4; n <= 6; ++n) {
           history.Append(Record(n));
           store::HistoryStore::Save(f + "/history.jov", history);
         }
       },
       {}},
      {"HistoryRetention",
       {{"history.jov", Growth::Replace, ""}},
       [](const std::string& f) {
         SaveHistoryJudged(f, 1, 20, 10);
         SaveHistoryJudged(f, 21, 40, 0);
       },
       [](const std::string& f) {
         store::History history;
         store::HistoryStore::Load(f + "/history.jov", history);
         store::HistoryStore::ApplyRetention(f + "/history.jov", history, 5,
                                             std::chrono::system_clock::now());
       },
       {}},
      {"SaveSettings",
       {{"Settings.ini", Growth::Replace, ""}},
       [](const std::string& f) { SaveSettings(f, 110, 20); },
       [](const std::string& f) { SaveSettings(f, 995, 200); },
       {}},
      {"CompactDataFiles",
       {{"JOVList.jov", Growth::Replace, ""},
        {friends, Growth::Replace, ""},
        {blocked, Growth::Replace, ""}},
       [=](const std::string& f) {
         testsupport::WriteFile(f + "/JOVList.jov",
                                "P|A|pop.a|u|p\r\n-->B|pop.b|u|p<--\r\nI|C|imap.c|u|*\r\n");
         testsupport::WriteFile(f + "/" + friends, "   a@b.c\r\n|*|d@e.f\r\n   *@g.h\r\n");
         testsupport::WriteFile(f + "/" + blocked, "|*|x@y.z\r\n   *@spam.test\r\n");
       },
       [](const std::string& f) { store::AccountStore(f).CompactDataFiles(); },
       {}},
      {"AccountAppends",
       {{"JOVList.jov", Growth::Append, "\r\n"}},
       [](const std::string& f) {
         testsupport::WriteFile(f + "/JOVList.jov", "P|A|pop.a|u|p\r\nI||imap.c|u|*\r\n");
       },
       [](const std::string& f) {
         for (int n = 1; n <= 3; ++n) store::AccountStore(f).Append(Account(n));
       },
       {}},
      {"SenderListAppends",
       {{friends, Growth::Append, "\r\n"}, {blocked, Growth::Append, "\r\n"}},
       [=](const std::string& f) { testsupport::WriteFile(f + "/" + friends, "   a@b.c\r\n"); },
       [=](const std::string& f) {
         store::SenderRules rules;
         SenderListStore store(f);
         for (int n = 1; n <= 3; ++n)
           store.Append(friends, "friend" + std::to_string(n), "example.com", rules);
         store.Append(blocked, "*", "spam.test", rules);
       },
       {}},
      {"RegistryWrites",
       {},
       [](const std::string& f) {
         platform::Registry registry(f + "/registry.db");
         registry.CreateKey(kKey);
         registry.SetString(kKey, "Language", "English");
         registry.SetDword(kKey, "Total Count", 1);
       },
       [](const std::string& f) {
         platform::Registry registry(f + "/registry.db");
         registry.SetString(kKey, "Language", "Deutsch");
         registry.SetDword(kKey, "Total Count", 2);
         registry.SetDword(kKey, "Today Count", 7);
       },
       RegistryCheck},
  };
}

// Empty when now is a state the rule allows between before and after.
std::string Judge(const FileRule& rule, const std::optional<std::string>& before,
                  const std::optional<std::string>& after, const std::optional<std::string>& now) {
  if (rule.growth == Growth::Replace)
    return now == before || now == after ? "" : now ? "torn" : "missing";
  const std::string old = before.value_or(""), full = after.value_or("");
  if (!now) return before ? "missing" : "";
  if (now->compare(0, old.size(), old) != 0) return "old records changed";
  if (full.compare(0, now->size(), *now) != 0) return "bytes that no save wrote";
  const std::string added = now->substr(old.size());
  if (!added.empty() && (added.size() < rule.recordEnd.size() ||
                         added.compare(added.size() - rule.recordEnd.size(), rule.recordEnd.size(),
                                       rule.recordEnd) != 0))
    return "a torn record";
  return "";
}

void StartFresh(const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
}

std::vector<std::string> NamesOf(const Scenario& scenario) {
  std::vector<std::string> names;
  for (const FileRule& rule : scenario.files) names.push_back(rule.name);
  return names;
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class CrashSafetyTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(CrashSafetyTest, KilledAnywhereLeavesOldOrNewContent) {
  const Scenario& scenario = GetParam();
  testsupport::TempDir temp;
  testsupport::IsolateEnvironment(temp.Path());
  const std::string folder = temp.Path() + "/install";
  const std::vector<std::string> names = NamesOf(scenario);

  StartFresh(folder);
  scenario.setUp(folder);
  const Snapshot before = Take(folder, names);
  KillRig rig(20261224);
  const auto span = rig.Measure([&] { scenario.change(folder); });
  const Snapshot after = Take(folder, names);
  ASSERT_TRUE(scenario.check || before != after) << "the change changed nothing";

  const int points = KillPoints(200);
  int midway = 0, torn = 0, leftOld = 0, leftNew = 0;
  for (int i = 0; i < points && torn < 3; ++i) {
    StartFresh(folder);
    scenario.setUp(folder);
    midway += rig.RunAndKill([&] { scenario.change(folder); }, span) ? 1 : 0;
    const Snapshot now = Take(folder, names);
    leftOld += now == before ? 1 : 0;
    leftNew += now == after ? 1 : 0;
    for (const FileRule& rule : scenario.files) {
      std::string why = Judge(rule, before.at(rule.name), after.at(rule.name), now.at(rule.name));
      if (!why.empty()) ++torn;
      EXPECT_EQ(why, "") << rule.name << " after kill " << i;
    }
    if (scenario.check) {
      std::string why = scenario.check(folder);
      if (!why.empty()) ++torn;
      EXPECT_EQ(why, "") << "after kill " << i;
    }
  }
  // Kills that all came after the child finished would test nothing.
  EXPECT_GT(midway, 0);
  // How the kills fell, so a run shows that they hit the middle of the change.
  std::cout << scenario.name << ": " << points << " kills, " << midway << " before the end";
  if (!names.empty())
    std::cout << ", " << leftOld << " left the old files, " << leftNew << " the new";
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Saves, CrashSafetyTest, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace reliability
