// The peak memory of a first check against the size of the mailbox: the real `mailfilter
// check` of the Release build, once over 1,000 and once over 10,000 messages of 100 KB on
// a private loopback Dovecot, for POP3 and for IMAP. A check that holds only what it needs
// for the message at hand and a summary of each of the others peaks at about the same
// height for both; one that holds the mailbox grows with it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/child_run.h"
#include "bench/install_folder.h"
#include "bench/mail_corpus.h"
#include "mailfilter/store/history_index.h"
#include "mailfilter/store/history_store.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kMessageBytes = 100 * 1024;
constexpr size_t kSmall = 1000, kLarge = 10000;
constexpr double kMostPeak = 128.0 * 1024 * 1024;
constexpr double kMostApart = 0.10;
constexpr const char* kPassword = "secret";

struct Mailbox {
  char kind;
  const char* user;
  const char* label;
  size_t messages;
};

const Mailbox kMailboxes[] = {{'P', "pop-small", "POP3", kSmall},
                              {'P', "pop-large", "POP3", kLarge},
                              {'I', "imap-small", "IMAP", kSmall},
                              {'I', "imap-large", "IMAP", kLarge}};

std::string Count(size_t n) {
  return n >= 1000 ? std::to_string(n / 1000) + ",000" : std::to_string(n);
}

// Delivers a mailbox of box.messages messages in stretches, so that this program never holds
// the gigabyte of the larger one.
void Deliver(const Mailbox& box, uint32_t seed, testsupport::DovecotServer& server) {
  constexpr size_t kStretch = 500;
  for (size_t done = 0; done < box.messages; done += kStretch) {
    const bench::MailCorpus corpus = bench::MakeMailCorpus(
        std::min(kStretch, box.messages - done), seed + static_cast<uint32_t>(done), kMessageBytes);
    for (const std::string& message : corpus.messages) server.Deliver(box.user, message);
  }
}

// The check's peak in bytes; 0 when it failed.
double Check(const Mailbox& box, const testsupport::DovecotServer& server,
             const std::string& folder) {
  std::string error;
  bench::AccountSpec account{box.kind, box.user, kPassword, server.Pop3Port(), server.ImapPort()};
  if (!bench::MakeInstallFolder(VANTREL_MAILFILTER, folder, account, &error)) {
    std::fprintf(stderr, "memory_bench: %s\n", error.c_str());
    return 0;
  }
  std::vector<std::string> command = {VANTREL_MAILFILTER, "check"};
  // For a look inside: MEMORY_BENCH_WRAPPER="/usr/bin/heaptrack -o /tmp/check"
  if (const char* wrapper = std::getenv("MEMORY_BENCH_WRAPPER")) {
    std::vector<std::string> words;
    for (std::string rest = wrapper; !rest.empty();) {
      const size_t space = rest.find(' ');
      if (space != 0) words.push_back(rest.substr(0, space));
      rest.erase(0, space == std::string::npos ? rest.size() : space + 1);
    }
    command.insert(command.begin(), words.begin(), words.end());
  }
  const bench::ChildRun check = bench::RunChild(command);
  store::HistoryIndex history;
  history.Refresh(folder + "/" + store::HistoryStore::kFileName);
  const size_t left = server.Messages(box.user).size();
  std::printf("%s, %s messages of 100 KB: check %s, peak %s, %zu recorded, %zu deleted\n  %s",
              box.label, Count(box.messages).c_str(), bench::Duration(check.seconds).c_str(),
              bench::Megabytes(static_cast<double>(check.peakBytes)).c_str(), history.Size(),
              box.messages - left, check.output.c_str());
  if (!check.exitedZero || history.Size() != box.messages) return 0;
  return static_cast<double>(check.peakBytes);
}

void Report(const char* label, double small, double large) {
  const double apart = small > 0 ? (large - small) / small : 1;
  bench::Report(std::string("first check ") + label + ", peak memory, 10,000 x 100 KB",
                bench::Megabytes(large) + " (" + (apart >= 0 ? "+" : "") +
                    std::to_string(static_cast<int>(apart * 1000) / 10.0).substr(0, 5) + "%)",
                bench::Megabytes(small) + " (1,000 x 100 KB)", "< 10% apart, both < 128 MB",
                small > 0 && large > 0 && std::abs(apart) < kMostApart && small < kMostPeak &&
                    large < kMostPeak);
}

}  // namespace

int main() {
  bench::StartLauncher();  // while this program is still small
  if (!testsupport::DovecotAvailable()) {
    std::fprintf(stderr, "memory_bench: dovecot is not installed (scripts/install-deps)\n");
    return 1;
  }
  testsupport::TempDir dir;
  testsupport::IsolateEnvironment(dir.Path());
  std::vector<testsupport::DovecotServer::User> users;
  for (const Mailbox& box : kMailboxes) users.push_back({box.user, kPassword});
  std::string error;
  auto server = testsupport::DovecotServer::Start(users, &error);
  if (!server) {
    std::fprintf(stderr, "memory_bench: %s\n", error.c_str());
    return 1;
  }
  // For a look at one check alone: MEMORY_BENCH_ONLY=1 (the POP3 check of 10,000).
  const char* only = std::getenv("MEMORY_BENCH_ONLY");
  double peaks[std::size(kMailboxes)] = {};
  for (size_t i = 0; i < std::size(kMailboxes); ++i) {
    if (only && std::to_string(i) != only) continue;
    Deliver(kMailboxes[i], static_cast<uint32_t>(7 + i), *server);
    peaks[i] = Check(kMailboxes[i], *server, dir.Path() + "/install-" + kMailboxes[i].user);
    if (peaks[i] == 0) return 1;
  }
  if (only) return 0;
  Report("POP3", peaks[0], peaks[1]);
  Report("IMAP", peaks[2], peaks[3]);
  return 0;
}
