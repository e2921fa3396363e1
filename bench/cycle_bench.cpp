// The whole check of one mailbox of 5,000 messages on a private loopback Dovecot: the
// real `mailfilter check` of the Release build, against the least any client must do to
// download the same messages over one connection. Each round delivers fresh mailboxes
// (the check deletes the spam), downloads both once untimed so the server's indexes and
// the page cache are warm for everyone, then times the bare downloads and the checks.
// Each protocol's mailbox is also delivered to a second user whose install folder turns
// the decoded reading off (Settings.ini key 10013 = 0): the two checks of the same mail,
// side by side, give the cost of the decoded reading.
//
// What the server sent to each check is read from the server's own log: the line each
// POP3 and IMAP session leaves when it ends counts the octets it sent ("out=").
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_download.h"
#include "bench/bench_report.h"
#include "bench/child_run.h"
#include "bench/install_folder.h"
#include "bench/mail_corpus.h"
#include "mailfilter/store/history_index.h"
#include "mailfilter/store/history_store.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kMessages = 5000;

struct Figures {
  std::vector<double> bare, check, ratio, peak, peakAllowed;
  std::vector<double> second;                 // the check after it, of the mailbox it left
  std::vector<double> firstSent, secondSent;  // octets the server sent to each
  bool historyUnchanged = true;               // by every second check
  double mailboxBytes = 0;
};

struct Mailbox {
  char kind;
  const char* user;
  const char* label;
  bool decodedReading;
  int corpus;  // which of the round's two corpora it holds
};

// The first two are the program as it ships; the last two the same mail judged by the
// literal reading alone.
const Mailbox kMailboxes[] = {{'P', "alice", "POP3", true, 0},
                              {'I', "bob", "IMAP", true, 1},
                              {'P', "carol", "POP3 literal only", false, 0},
                              {'I', "dave", "IMAP literal only", false, 1}};
constexpr int kBoxes = 4;
constexpr const char* kPassword = "secret";

bench::Download Bare(const Mailbox& box, const testsupport::DovecotServer& server) {
  return box.kind == 'P' ? bench::BarePop3Download(server.Pop3Port(), box.user, kPassword)
                         : bench::BareImapDownload(server.ImapPort(), box.user, kPassword);
}

// The octets the server sent to the one session of user that ended after the log held
// from octets: the "out=" of its logout line, which the log may be given a moment after
// the connection closed. -1 when no such line came.
double ServerSent(const Mailbox& box, const testsupport::DovecotServer& server, size_t from) {
  const std::string session = std::string(box.kind == 'P' ? "pop3(" : "imap(") + box.user + ")";
  for (int wait = 0; wait < 200; ++wait) {
    const std::string log = server.LogText();
    for (size_t at = log.find(session, from); at != std::string::npos;
         at = log.find(session, at + 1)) {
      const size_t end = log.find('\n', at);
      if (end == std::string::npos) break;
      const size_t out = log.rfind(" out=", end);
      if (out != std::string::npos && out > at) return std::atof(log.c_str() + out + 5);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// One round for one mailbox on a server that holds it; false when something broke.
bool Round(const Mailbox& box, const bench::MailCorpus& corpus,
           const testsupport::DovecotServer& server, const std::string& folder, Figures* f) {
  std::string error;
  bench::AccountSpec account{box.kind,          box.user,          kPassword,
                             server.Pop3Port(), server.ImapPort(), box.decodedReading};
  if (!bench::MakeInstallFolder(VANTREL_MAILFILTER, folder, account, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  bench::Download download;
  const size_t beforeBare = server.LogText().size();
  const double bare = bench::SecondsOf([&] { download = Bare(box, server); });
  ServerSent(box, server, beforeBare);  // its logout line is in before the next is looked for
  if (!download.ok || download.messages != static_cast<int>(kMessages)) {
    std::fprintf(stderr, "%s bare download: %s\n", box.label, download.error.c_str());
    return false;
  }
  std::vector<std::string> command = {VANTREL_MAILFILTER, "check"};
  // For a look inside: CYCLE_BENCH_WRAPPER="/usr/bin/perf record -g -o /tmp/check.data --"
  if (const char* wrapper = std::getenv("CYCLE_BENCH_WRAPPER")) {
    std::vector<std::string> words;
    for (std::string rest = wrapper; !rest.empty();) {
      size_t space = rest.find(' ');
      if (space != 0) words.push_back(rest.substr(0, space));
      rest.erase(0, space == std::string::npos ? rest.size() : space + 1);
    }
    command.insert(command.begin(), words.begin(), words.end());
  }
  // One judging run that deletes nothing, untimed, so that every timed check (the first
  // of a round as much as the last) finds the program, its libraries and this mailbox's
  // messages warm, and the checks side by side differ only in what they do.
  size_t logFrom = server.LogText().size();
  bench::RunChild({VANTREL_MAILFILTER, "check", "--dry-run"});
  // The dry run's session has ended (its logout line is in) before the log is measured.
  ServerSent(box, server, logFrom);
  logFrom = server.LogText().size();
  bench::ChildRun check = bench::RunChild(command);
  const double firstSent = ServerSent(box, server, logFrom);
  store::HistoryIndex history;  // counts the records the check left in the file
  history.Refresh(folder + "/" + store::HistoryStore::kFileName);
  const size_t left = server.Messages(box.user).size();
  std::printf(
      "%s: bare %s, %s received; check %s, peak %s, %zu judged, %zu deleted (%d meant "
      "as spam)\n  %s",
      box.label, bench::Duration(bare).c_str(), bench::Megabytes(download.bytes).c_str(),
      bench::Duration(check.seconds).c_str(), bench::Megabytes(check.peakBytes).c_str(),
      history.Size(), kMessages - left, corpus.spamMeant, check.output.c_str());
  if (!check.exitedZero || history.Size() != kMessages) return false;
  // The same mailbox once more, as the next timer tick finds it: what the first check
  // kept is remembered, so nothing is downloaded, judged anew or recorded again.
  const std::string historyPath = folder + "/" + store::HistoryStore::kFileName;
  const std::string recorded = testsupport::ReadFile(historyPath);
  logFrom = server.LogText().size();
  bench::ChildRun again = bench::RunChild(command);
  const double secondSent = ServerSent(box, server, logFrom);
  const bool unchanged = testsupport::ReadFile(historyPath) == recorded;
  std::printf(
      "%s: second check %s, history %s; the server sent %.0f octets to the first check, "
      "%.0f to the second\n",
      box.label, bench::Duration(again.seconds).c_str(), unchanged ? "unchanged" : "CHANGED",
      firstSent, secondSent);
  if (!again.exitedZero || firstSent <= 0 || secondSent < 0) {
    std::fprintf(stderr, "%s: second check: %s\n%s\n", box.label, again.output.c_str(),
                 server.LogText().substr(logFrom).c_str());
    return false;
  }
  f->second.push_back(again.seconds);
  f->firstSent.push_back(firstSent);
  f->secondSent.push_back(secondSent);
  f->historyUnchanged = f->historyUnchanged && unchanged;
  f->bare.push_back(bare);
  f->check.push_back(check.seconds);
  f->ratio.push_back(check.seconds / bare);
  f->peak.push_back(static_cast<double>(check.peakBytes));
  f->mailboxBytes = static_cast<double>(corpus.bytes);
  f->peakAllowed.push_back(1.5 * static_cast<double>(corpus.bytes) + 50.0 * 1024 * 1024);
  return true;
}

// What the decoded reading adds to the check of the same mailbox.
void ReportDecodedCost(const Mailbox& box, const Figures& decoded, const Figures& literal) {
  const double ratio = bench::Median(decoded.check) / bench::Median(literal.check);
  bench::Report(std::string("decoded reading, check ") + box.label + ", 5,000 messages",
                bench::Duration(bench::Median(decoded.check)) + " (" + bench::Ratio(ratio) + ")",
                bench::Duration(bench::Median(literal.check)) + " (literal reading alone)",
                "<= 1.15x", ratio <= 1.15);
}

void Report(const Mailbox& box, const Figures& f) {
  const double ratio = bench::Median(f.ratio);
  bench::Report(std::string("check cycle ") + box.label + ", 5,000 messages",
                bench::Duration(bench::Median(f.check)) + " (" + bench::Ratio(ratio) + ")",
                bench::Duration(bench::Median(f.bare)) + " (bare download)", "<= 1.15x",
                ratio <= 1.15);
  const double second = bench::Median(f.second), first = bench::Median(f.check);
  bench::Report(std::string("second check ") + box.label + ", unchanged mailbox",
                bench::Duration(second) + " (" + bench::Ratio(second / first) + ")" +
                    (f.historyUnchanged ? ", history unchanged" : ", history CHANGED"),
                bench::Duration(first) + " (first check)", "< 0.05x, history unchanged",
                second < 0.05 * first && f.historyUnchanged);
  const double sentShare = bench::Median(f.secondSent) / bench::Median(f.firstSent);
  char share[32];
  std::snprintf(share, sizeof share, "%.3f%%", 100 * sentShare);
  bench::Report(std::string("second check ") + box.label + ", what the server sent",
                bench::Megabytes(bench::Median(f.secondSent)) + " (" + share + ")",
                bench::Megabytes(bench::Median(f.firstSent)) + " (first check)",
                "< 1% of the first check", sentShare < 0.01);
  const double peak = bench::Median(f.peak), allowed = bench::Median(f.peakAllowed);
  bench::Report(std::string("check cycle ") + box.label + ", peak memory", bench::Megabytes(peak),
                bench::Megabytes(f.mailboxBytes) + " (mailbox)",
                "<= 1.5x mailbox + 50 MB (" + bench::Megabytes(allowed) + ")", peak <= allowed);
}

}  // namespace

int main(int argc, char** argv) {
  // The children the launcher starts must find this run's registry hive and hidden-window
  // folder, not the user's own, which another run on the machine may be changing.
  testsupport::TempDir dir;
  testsupport::IsolateEnvironment(dir.Path());
  bench::StartLauncher();  // while this program is still small
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (!testsupport::DovecotAvailable()) {
    std::fprintf(stderr, "cycle_bench: dovecot is not installed (scripts/install-deps)\n");
    return 1;
  }
  Figures figures[kBoxes];
  for (int round = 0; round < rounds; ++round) {
    std::string error;
    std::vector<testsupport::DovecotServer::User> users;
    for (const Mailbox& box : kMailboxes) users.push_back({box.user, kPassword});
    auto server = testsupport::DovecotServer::Start(users, &error);
    if (!server) {
      std::fprintf(stderr, "cycle_bench: %s\n", error.c_str());
      return 1;
    }
    std::vector<bench::MailCorpus> corpora;
    for (int i = 0; i < 2; ++i)
      corpora.push_back(bench::MakeMailCorpus(kMessages, 100 * round + i));
    for (const Mailbox& box : kMailboxes) {
      for (const std::string& message : corpora[box.corpus].messages)
        server->Deliver(box.user, message);
      Bare(box, *server);  // warms the server's indexes and the page cache
    }
    // Odd rounds check the literal-only twins first, so that neither side always runs on
    // the warmer machine.
    for (int k = 0; k < kBoxes; ++k) {
      const int i = round % 2 ? (k + 2) % kBoxes : k;
      const std::string folder =
          dir.Path() + "/install-" + std::to_string(round) + "-" + std::to_string(i);
      if (!Round(kMailboxes[i], corpora[kMailboxes[i].corpus], *server, folder, &figures[i]))
        return 1;
    }
  }
  for (int i = 0; i < 2; ++i) Report(kMailboxes[i], figures[i]);
  for (int i = 0; i < 2; ++i) ReportDecodedCost(kMailboxes[i], figures[i], figures[i + 2]);
  return 0;
}
