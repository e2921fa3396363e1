// Remembered judgements against judging everything anew, on a real Dovecot over both
// protocols: the same random arrivals (repeated copies among them) go to two mailboxes per
// protocol, one checked by an install that remembers nothing (the oracle), one by an install
// that remembers; another mail program expunges, the rules change and the clock steps past
// the life time alike for both. After every check both must have left the same mail on the
// server, deleted the same and kept the same quarantine copies, and the remembering run's
// history must hold each message's first verdict and each change of verdict, nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/quarantine_gate.h"
#include "mailfilter/engine/session_factory.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/quarantine_store.h"
#include "tests/engine/answering_person.h"
#include "tests/engine/other_imap_client.h"
#include "tests/engine/random_rule_change.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/session_rig.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using std::chrono::hours;
using testsupport::DovecotServer;

constexpr char kKinds[] = {'P', 'I'};

// Every record of the history: the file's and those not saved yet.
std::vector<store::HistoryRecord> Records(const store::AppState& app) {
  return store::HistoryStore::ReadAll(app.PathOf(store::HistoryStore::kFileName), app.history);
}

const char* const kSenders[] = {"ann@example.org", "\"Bob\" <bob@new.example>",
                                "deals@spam.example", "carol@other.example", "ann@example.org"};
const char* const kSubjects[] = {"lunch", "free offer", "viagra free", "minutes", "FREE"};
const char* const kDays[] = {"01", "03", "05", "08"};

std::string NewMessage(std::mt19937& random) {
  std::string text = "From: " + std::string(kSenders[random() % std::size(kSenders)]) +
                     "\r\nSubject: " + kSubjects[random() % std::size(kSubjects)] +
                     "\r\nDate: Mon, " + kDays[random() % std::size(kDays)] +
                     " Mar 2004 10:11:12 +0100\r\n";
  switch (random() % 4) {
    case 0:
      text += "Content-Disposition: attachment; filename=\"run.exe\"\r\n";
      break;
    case 1:
      text += "Content-Disposition: attachment; filename=\"notes.pdf\"\r\n";
      break;
    default:
      break;
  }
  text += "\r\nsome text\r\n";
  // 1 to 9 KB, so that the size limit's changes keep some and delete others.
  for (size_t lines = 12 + random() % 110; lines > 0; --lines)
    text += std::string(74, 'x') + "\r\n";
  return text;
}

// A connection that counts the message texts the server sent over it: POP3's RETR replies
// ("+OK 205 octets") and IMAP's "BODY[] {205}" literals (the test mail holds neither).
class CountingConnection : public Connection {
 public:
  CountingConnection(std::unique_ptr<Connection> inner, size_t* texts)
      : inner_(std::move(inner)), texts_(texts) {}
  bool Send(std::string_view bytes) override { return inner_->Send(bytes); }
  ReceiveResult Receive(char* buffer, size_t capacity, int timeoutMs) override {
    ReceiveResult got = inner_->Receive(buffer, capacity, timeoutMs);
    if (got.status != ReceiveStatus::Data) return got;
    // The tail of what came before, so that a mark cut between two receives counts once.
    const std::string seen = tail_ + std::string(buffer, got.length);
    for (const char* mark : {" octets\r\n", "BODY[] {"})
      for (size_t at = seen.find(mark); at != std::string::npos; at = seen.find(mark, at + 1))
        if (at + std::strlen(mark) > tail_.size()) ++*texts_;
    tail_ = seen.substr(seen.size() - std::min<size_t>(seen.size(), kTail));
    return got;
  }
  bool StartTls(const std::string& host, std::string* why) override {
    return inner_->StartTls(host, why);
  }
  void Close() override { inner_->Close(); }

 private:
  static constexpr size_t kTail = 16;  // longer than either mark
  std::unique_ptr<Connection> inner_;
  size_t* texts_;
  std::string tail_;
};

// One install folder: its two accounts, on mailboxes of their own.
struct Install {
  Install(bool remember, std::string popUser, std::string imapUser)
      : users{std::move(popUser), std::move(imapUser)} {
    app.installPath = dir.Path();
    app.texts.SetInstallPath(dir.Path());
    app.workingSettings.rememberJudged = remember ? 1 : 0;
  }
  testsupport::TempDir dir;
  store::AppState app;
  CycleState cycle;
  AnsweringPerson person;
  std::string users[2];         // by protocol: POP3, IMAP
  std::set<size_t> deleted[2];  // arrivals the checks deleted, by protocol
  size_t downloads = 0;         // message texts the servers sent
};

// A quarantine copy as the two runs must agree on it.
using Copy = std::tuple<char, std::string, std::string>;  // protocol letter, reason, bytes

class RememberedDovecotTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    std::string error;
    server_ = DovecotServer::Start(
        {{"po", "secret"}, {"io", "secret"}, {"pr", "secret"}, {"ir", "secret"}}, &error);
    ASSERT_NE(server_, nullptr) << error;
    // The mail is of 1 to 8 March: its fourteen days of life end within the run.
    now_ = *platform::ParseDateText("10 Mar 2004");
    std::mt19937 answers(GetParam() * 7 + 1);
    std::deque<NewSenderAnswer> script;
    for (int i = 0; i < 4000; ++i)
      script.push_back(static_cast<NewSenderAnswer>(answers() % 5 % 3));
    for (Install* run : {&oracle_, &remembering_}) {
      run->person = AnsweringPerson(script);
      store::AppState& app = run->app;
      app.workingSettings.securityLevel = store::kNormal;
      app.workingSettings.newSenderAction = store::kAskUser;
      app.workingSettings.mailLifeTimeDays = 14;
      app.workingSettings.historyDays = 0;  // the records of 2004 stay
      app.workingSettings.maxAttachmentKB = 8;
      app.spam = store::SpamTable::FromWordList({"viagra>30", "free>20"});
      app.extensionList = {"exe"};
      app.senders.Add(store::SenderList::Friends, "ann", "example.org");
    }
  }

  template <typename Change>
  void ChangeBoth(Change change) {
    change(oracle_.app);
    change(remembering_.app);
  }

  // The same message, new or a repeated copy, into all four mailboxes.
  void Arrive(std::mt19937& random) {
    const bool repeated = !texts_.empty() && random() % 3 == 0;
    texts_.push_back(repeated ? texts_[random() % texts_.size()] : NewMessage(random));
    for (Install* run : {&oracle_, &remembering_})
      for (const std::string& user : run->users)
        arrivalOf_[user][server_->Deliver(user, texts_.back())] = texts_.size() - 1;
  }

  // The arrivals in user's mailbox, in server order.
  std::vector<size_t> Present(const std::string& user) const {
    std::vector<size_t> present;
    for (const std::string& name : server_->MessageNames(user))
      present.push_back(arrivalOf_.at(user).at(name));
    return present;
  }

  // Another mail program expunges one message of a protocol's mailboxes, in both runs: its
  // file is removed, or, on IMAP now and then, it is expunged over a connection of its own.
  void ExpungeElsewhere(std::mt19937& random) {
    const size_t protocol = random() % 2;
    const bool overImap = protocol == 1 && random() % 2 == 0;
    const std::vector<size_t> present = Present(oracle_.users[protocol]);
    if (present.empty()) return;
    const size_t position = random() % present.size();
    for (Install* run : {&oracle_, &remembering_}) {
      const std::string& user = run->users[protocol];
      if (overImap) {
        ExpungeOverImap(user, position);
      } else {
        for (const auto& [name, which] : arrivalOf_[user])
          if (which == present[position]) server_->RemoveMessage(user, name);
      }
      std::vector<size_t> left = present;
      left.erase(left.begin() + static_cast<long>(position));
      ASSERT_EQ(Present(user), left) << user;
    }
    ++expunged_;
    expungedOverImap_ += overImap;
  }

  // The message at position in the server's order: its UID is the one at that place among
  // all the UIDs, ascending.
  void ExpungeOverImap(const std::string& user, size_t position) {
    OtherImapClient other(server_->ImapPort(), user, "secret");
    std::vector<std::string> uids;
    std::istringstream words(other.Ask("UID SEARCH ALL"));
    for (std::string word; words >> word && word != "OK";)
      if (std::isdigit(static_cast<unsigned char>(word[0]))) uids.push_back(word);
    ASSERT_LT(position, uids.size());
    other.Ask("UID STORE " + uids[position] + " +FLAGS (\\Deleted)");
    EXPECT_NE(other.Ask("UID EXPUNGE " + uids[position]).find(" OK "), std::string::npos);
  }

  void Check(Install& run, size_t protocol) {
    const char kind = kKinds[protocol];
    AppBatchProcessor batch(run.app, run.cycle, run.person, {}, [this] { return now_; });
    SessionConfig config;
    config.protocol = &ProtocolForLetter(kind);
    config.accountName = kind == 'P' ? "Pop box" : "Imap box";
    config.host = "127.0.0.1";
    config.userName = run.users[protocol];
    config.password = "secret";
    config.port = kind == 'P' ? server_->Pop3Port() : server_->ImapPort();
    config.timeoutMs = 5000;
    SessionServices services;
    services.person = &run.person;
    services.batch = &batch;
    services.beforeDeleteAll = MakeQuarantineBatchGate(run.app, config, [this] { return now_; });
    services.connect = [&run](const std::string& host, int port, int timeoutMs, TlsMode tls,
                              std::string* error) -> std::unique_ptr<Connection> {
      std::unique_ptr<Connection> inner = ConnectTcp(host, port, timeoutMs, tls, error);
      if (!inner) return nullptr;
      return std::make_unique<CountingConnection>(std::move(inner), &run.downloads);
    };
    std::unique_ptr<MailboxSession> session = MakeSession(config, services);
    const std::vector<size_t> before = Present(run.users[protocol]);
    testsupport::RunToEnd(*session);
    EXPECT_FALSE(session->Failed()) << kind << ": " << session->Status();
    const std::vector<size_t> after = Present(run.users[protocol]);
    for (size_t arrival : before)
      if (std::find(after.begin(), after.end(), arrival) == after.end())
        run.deleted[protocol].insert(arrival);
  }

  static std::vector<Copy> Copies(const Install& run) {
    store::QuarantineStore quarantine(run.dir.Path());
    std::vector<Copy> copies;
    for (const store::QuarantineEntry& entry : quarantine.List()) {
      std::string bytes, why;
      EXPECT_TRUE(quarantine.ReadCopy(entry, &bytes, &why)) << why;
      copies.emplace_back(entry.source.kind, entry.record.reason, bytes);
    }
    std::sort(copies.begin(), copies.end());
    return copies;
  }

  void CheckBoth() {
    for (size_t protocol = 0; protocol < 2; ++protocol) {
      SCOPED_TRACE(kKinds[protocol]);
      const std::vector<size_t> present = Present(oracle_.users[protocol]);
      ASSERT_EQ(Present(remembering_.users[protocol]), present);
      const size_t oracleBefore = Records(oracle_.app).size();
      const size_t rememberingBefore = Records(remembering_.app).size();
      const size_t downloadsBefore = remembering_.downloads;
      Check(oracle_, protocol);
      Check(remembering_, protocol);
      if (HasFailure()) return;

      EXPECT_EQ(remembering_.person.questions, oracle_.person.questions);
      ASSERT_EQ(Present(remembering_.users[protocol]), Present(oracle_.users[protocol]));
      ASSERT_EQ(remembering_.deleted[protocol], oracle_.deleted[protocol]);
      ASSERT_EQ(Copies(remembering_), Copies(oracle_));

      // The oracle recorded every message, in server order; the remembering run a message
      // seen for the first time and a kept one now deleted, as the oracle recorded them.
      std::vector<store::HistoryRecord> oracleRecords = Records(oracle_.app);
      oracleRecords.erase(oracleRecords.begin(),
                          oracleRecords.begin() + static_cast<long>(oracleBefore));
      ASSERT_EQ(oracleRecords.size(), present.size());
      std::vector<store::HistoryRecord> expected;
      // Downloaded: every message not remembered with today's spam words, and a remembered
      // one now to be deleted, for its quarantine copy; a text to delete may be fetched
      // once more rather than held.
      size_t unremembered = 0, toDelete = 0, unrememberedToDelete = 0;
      for (size_t i = 0; i < present.size(); ++i) {
        store::HistoryRecord record = oracleRecords[i];
        const auto last = keptAtLastCheck_[protocol].find(present[i]);
        const bool first = last == keptAtLastCheck_[protocol].end();
        const bool keptNow = record.reason.empty();
        if (first || (last->second && !keptNow)) expected.push_back(record);
        const bool remembered =
            !first && last->second && wordsAtLastCheck_[protocol][present[i]] == words_;
        unremembered += !remembered;
        toDelete += remembered && !keptNow;
        unrememberedToDelete += !remembered && !keptNow;
        keptAtLastCheck_[protocol][present[i]] = keptNow;
        wordsAtLastCheck_[protocol][present[i]] = words_;
      }
      const size_t downloads = remembering_.downloads - downloadsBefore;
      EXPECT_GE(downloads, unremembered + toDelete);
      EXPECT_LE(downloads, unremembered + toDelete + unrememberedToDelete);
      std::vector<store::HistoryRecord> made = Records(remembering_.app);
      made.erase(made.begin(), made.begin() + static_cast<long>(rememberingBefore));
      // A record made from what was remembered carries no text: compared without texts,
      // in an order of their own (first verdicts go in server order, the changes after).
      auto comparable = [](std::vector<store::HistoryRecord> records) {
        for (store::HistoryRecord& r : records) r.body.clear();
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
          return std::tie(a.date, a.from, a.subject, a.reason) <
                 std::tie(b.date, b.from, b.subject, b.reason);
        });
        return records;
      };
      EXPECT_EQ(comparable(made), comparable(expected));
      ++checks_;
    }
  }

  std::unique_ptr<DovecotServer> server_;
  Install oracle_{false, "po", "io"};
  Install remembering_{true, "pr", "ir"};
  platform::TimePoint now_;
  std::vector<std::string> texts_;                                  // by arrival
  std::map<std::string, std::map<std::string, size_t>> arrivalOf_;  // user, file name
  std::map<size_t, bool> keptAtLastCheck_[2];     // the oracle's last verdict, by arrival
  std::map<size_t, size_t> wordsAtLastCheck_[2];  // the spam words it was judged with
  size_t words_ = 0;                              // today's spam words
  int checks_ = 0;
  int expunged_ = 0;
  int expungedOverImap_ = 0;
};

TEST_P(RememberedDovecotTest, SameResultsAsJudgingEverythingAgain) {
  std::mt19937 random(GetParam());
  for (int step = 0; step < 48; ++step) {
    const auto kind = random() % 14;
    switch (kind) {
      case 0:
      case 1:
      case 2:
      case 9:
        Arrive(random);
        break;
      case 3:
      case 11:
        ExpungeElsewhere(random);
        if (HasFatalFailure()) return;
        break;
      case 4:
      case 5:
      case 6:
      case 7:
        ChangeBoth(RandomRuleChange(static_cast<RuleChange>(kind - 4), random, &words_));
        break;
      case 8:
      case 10:
        now_ += hours(24 * (1 + random() % 2));
        break;
      default:
        CheckBoth();
        if (HasFailure()) return;
        break;
    }
  }
  CheckBoth();
  EXPECT_GT(checks_, 4);
  RecordProperty("arrivals", static_cast<int>(texts_.size()));
  RecordProperty("expunged_elsewhere", expunged_);
  RecordProperty("expunged_over_imap", expungedOverImap_);
  RecordProperty("downloads", static_cast<int>(oracle_.downloads));
  RecordProperty("downloads_remembering", static_cast<int>(remembering_.downloads));
  RecordProperty("records_spared",
                 static_cast<int>(Records(oracle_.app).size() - Records(remembering_.app).size()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RememberedDovecotTest, ::testing::Range(1u, 5u));

}  // namespace
}  // namespace engine
