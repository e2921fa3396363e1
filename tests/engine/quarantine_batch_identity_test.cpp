// The deletion pass writes all its quarantine copies first and flushes them together. The
// quarantine it leaves must be the one the copy-before-each-deletion gate left, byte for
// byte: the same .eml files under the same names, the same index; and a copy that cannot
// be kept must keep its message on the server, as before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/quarantine_gate.h"
#include "mailfilter/store/quarantine_names.h"
#include "tests/engine/answering_person.h"
#include "tests/support/delete_gate_oracle.h"
#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

std::string Mail(const std::string& from, const std::string& subject, const std::string& body) {
  return "From: " + from + "\r\nSubject: " + subject +
         "\r\nDate: Thu, 04 Mar 2004 10:11:12 +0100\r\nMessage-ID: <" + subject + "@x>\r\n\r\n" +
         body + "\r\n";
}

// As RETR hands it over: dot-stuffed, between the status line and the end line.
FetchedMessage Pop3(const std::string& mail) {
  std::string stuffed;
  for (size_t at = 0; at < mail.size();) {
    size_t end = mail.find('\n', at);
    end = end == std::string::npos ? mail.size() : end + 1;
    if (mail[at] == '.') stuffed += '.';
    stuffed.append(mail, at, end - at);
    at = end;
  }
  return testsupport::Pop3Reply("+OK " + std::to_string(mail.size()) + " octets\r\n" + stuffed +
                                ".\r\n");
}

FetchedMessage Imap(const std::string& mail) {
  return testsupport::ImapReply("* 1 FETCH (FLAGS () BODY[] {" + std::to_string(mail.size()) +
                                    "}\r\n" + mail + ")\r\nA654 OK Fetch completed.\r\n",
                                static_cast<int64_t>(mail.size()));
}

// Strangers at Very High (deleted, 23004), a mail past its life time, two copies of one
// mail (23009 after the batch), dot-stuffed lines, a tab and a "|" in a subject.
std::vector<std::string> Mails() {
  return {Mail("a@spam.example", "first", "plain"),
          Mail("b@spam.example", "dots", ".starts with a dot\r\n.\r\n..two"),
          Mail("c@spam.example", "copy", "same"),
          Mail("d@spam.example", "tab\there|pipe", "x"),
          Mail("c@spam.example", "copy", "same"),
          Mail("friend@home.example", "kept", "hello")};
}

using Files = std::map<std::string, std::string>;  // path in the quarantine -> bytes

class QuarantineBatchIdentityTest : public ::testing::Test {
 protected:
  // One install folder, its history and the batch that judged its messages.
  struct Install {
    testsupport::TempDir dir;
    store::AppState app;
    BatchOutcome outcome;
  };

  void SetUp() override { testsupport::IsolateEnvironment(scratch_.Path()); }

  void Judge(Install& install, const std::vector<FetchedMessage>& messages) {
    store::AppState& app = install.app;
    app.installPath = install.dir.Path();
    app.texts.SetInstallPath(install.dir.Path());
    app.workingSettings.securityLevel = store::kVeryHigh;
    app.workingSettings.mailLifeTimeDays = 100000;
    app.senders.Add(store::SenderList::Friends, "friend", "home.example");
    CycleState cycle;
    AppBatchProcessor processor(app, cycle, person_, {},
                                [] { return std::chrono::system_clock::now(); });
    install.outcome =
        processor.JudgeBatch({"Home", "pop.example", &engine::ProtocolForLetter('P'), 0}, messages);
  }

  SessionConfig Config(char kind) const {
    SessionConfig config;
    config.protocol = &engine::ProtocolForLetter(kind);
    config.accountName = "Home";
    config.host = "pop.example";
    config.userName = "jo";
    return config;
  }

  // The copy before each deletion, message by message.
  std::vector<DeleteAnswer> OneByOne(Install& install, const std::vector<FetchedMessage>& messages,
                                     char kind) {
    testsupport::MessageGate gate =
        testsupport::CopyBeforeEachDeletion(install.app, Config(kind), clock_);
    std::vector<DeleteAnswer> answers;
    for (size_t i = 0; i < messages.size(); ++i) {
      if (install.outcome.verdicts[i] != kDelete) continue;
      DeleteAnswer answer;
      answer.allowed = gate(i, messages[i], &answer.why);
      answers.push_back(answer);
    }
    return answers;
  }

  std::vector<DeleteAnswer> AllAtOnce(Install& install, const std::vector<FetchedMessage>& messages,
                                      char kind, bool withRecords = true) {
    std::vector<DeleteCandidate> candidates;
    for (size_t i = 0; i < messages.size(); ++i) {
      if (install.outcome.verdicts[i] != kDelete) continue;
      candidates.push_back({i, &messages[i], withRecords ? &install.outcome.records[i] : nullptr});
    }
    return MakeQuarantineBatchGate(install.app, Config(kind), clock_)(candidates);
  }

  static Files QuarantineOf(const Install& install) {
    Files files;
    const fs::path root = fs::path(install.dir.Path()) / "Quarantine";
    if (!fs::exists(root)) return files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      if (!item.is_regular_file() || item.path().filename() == ".lock") continue;
      files[fs::relative(item.path(), root).string()] = testsupport::ReadFile(item.path());
    }
    return files;
  }

  testsupport::TempDir scratch_;
  AnsweringPerson person_;
  // One moment for both, so that the file names and saved times agree.
  const std::chrono::system_clock::time_point moment_ = std::chrono::system_clock::now();
  store::QuarantineStore::Clock clock_ = [this] { return moment_; };
};

TEST_F(QuarantineBatchIdentityTest, SameFilesAndIndexAsACopyBeforeEachDeletion) {
  for (char kind : {'P', 'I'}) {
    for (bool withRecords : {true, false}) {
      SCOPED_TRACE(std::string(1, kind) + (withRecords ? " with records" : " from the history"));
      std::vector<FetchedMessage> messages;
      for (const std::string& mail : Mails())
        messages.push_back(kind == 'P' ? Pop3(mail) : Imap(mail));
      Install before, after;
      Judge(before, messages);
      Judge(after, messages);
      ASSERT_EQ(after.outcome.verdicts,
                (std::vector<uint8_t>{kDelete, kDelete, kDelete, kDelete, kDelete, kKeep}));
      ASSERT_EQ(after.outcome.records.size(), messages.size());
      EXPECT_EQ(after.outcome.records[2].reason, "23009");

      const std::vector<DeleteAnswer> answersBefore = OneByOne(before, messages, kind);
      const std::vector<DeleteAnswer> answers = AllAtOnce(after, messages, kind, withRecords);
      ASSERT_EQ(answers.size(), answersBefore.size());
      for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_TRUE(answersBefore[i].allowed);
        EXPECT_TRUE(answers[i].allowed) << answers[i].why;
      }
      const Files files = QuarantineOf(after);
      EXPECT_EQ(files.size(), 6u);  // five copies and the index
      EXPECT_EQ(files, QuarantineOf(before));
      // The copy is the Internet message itself, dot-stuffing undone.
      bool found = false;
      for (const auto& [name, bytes] : files) found = found || bytes == Mails()[1];
      EXPECT_TRUE(found);
    }
  }
}

// A file in the way of a copy (one a crashed run left unlisted) moves that copy on to the
// next free id, and the copies after it take the ids and names one Save after another
// gives them.
TEST_F(QuarantineBatchIdentityTest, FileInTheWayOfOneCopyMovesItOnAsSaveWould) {
  std::vector<FetchedMessage> messages;
  for (const std::string& mail : Mails()) messages.push_back(Pop3(mail));
  Install before, after;
  Judge(before, messages);
  Judge(after, messages);
  const int64_t savedAt =
      std::chrono::duration_cast<std::chrono::seconds>(moment_.time_since_epoch()).count();
  // Where the second copy (23004) would go: it takes id 3, and the ones after it follow.
  const std::string inTheWay = "Quarantine/" + store::CopyFileName(savedAt, "Home", "23004", 2);
  for (Install* install : {&before, &after}) {
    const fs::path day = fs::path(install->dir.File(inTheWay)).parent_path();
    for (const fs::path& folder : {day.parent_path(), day}) {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms::owner_all);
    }
    testsupport::WriteFile(install->dir.File(inTheWay), "unlisted");
  }

  const std::vector<DeleteAnswer> answersBefore = OneByOne(before, messages, 'P');
  const std::vector<DeleteAnswer> answers = AllAtOnce(after, messages, 'P');
  ASSERT_EQ(answers.size(), 5u);
  ASSERT_EQ(answersBefore.size(), 5u);
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_TRUE(answers[i].allowed) << i << ": " << answers[i].why;
    EXPECT_TRUE(answersBefore[i].allowed) << i << ": " << answersBefore[i].why;
  }
  const Files files = QuarantineOf(after);
  EXPECT_EQ(files, QuarantineOf(before));
  EXPECT_EQ(files.at(inTheWay.substr(std::string("Quarantine/").size())), "unlisted");
  EXPECT_TRUE(files.count(store::CopyFileName(savedAt, "Home", "23004", 3)));
  EXPECT_EQ(files.size(), 7u);  // five copies, the unlisted file and the index
}

TEST_F(QuarantineBatchIdentityTest, CopiesThatCannotBeKeptKeepTheirMessages) {
  std::vector<FetchedMessage> messages = {Pop3(Mails()[0]), Pop3(Mails()[1]), Pop3(Mails()[3])};
  Install install;
  Judge(install, messages);
  const std::string reply = ReceivedReply(messages[1]);
  messages[1] = testsupport::Pop3Reply(reply.substr(0, reply.size() - 3));  // no end line came

  std::vector<DeleteAnswer> answers = AllAtOnce(install, messages, 'P');
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[0].allowed);
  EXPECT_FALSE(answers[1].allowed);
  EXPECT_NE(answers[1].why.find("incomplete"), std::string::npos) << answers[1].why;
  EXPECT_TRUE(answers[2].allowed);
  EXPECT_EQ(store::QuarantineStore(install.dir.Path()).List().size(), 2u);

  // An index that cannot be appended to: no message goes, and no copy is left unlisted.
  Install blocked;
  Judge(blocked, messages);
  fs::create_directories(blocked.dir.File("Quarantine/index.tsv"));
  fs::permissions(blocked.dir.File("Quarantine"), fs::perms::owner_all);
  answers = AllAtOnce(blocked, messages, 'P');
  for (const DeleteAnswer& answer : answers) {
    EXPECT_FALSE(answer.allowed);
    EXPECT_NE(answer.why.find("no copy for the quarantine"), std::string::npos) << answer.why;
  }
  EXPECT_NE(answers[0].why.find("index.tsv"), std::string::npos) << answers[0].why;
  Files left = QuarantineOf(blocked);
  for (const auto& [name, bytes] : left) EXPECT_EQ(name.find(".eml"), std::string::npos) << name;

  // No quarantine folder at all: every message stays, with the reason.
  Install noFolder;
  Judge(noFolder, messages);
  testsupport::WriteFile(noFolder.dir.File("Quarantine"), "");
  answers = AllAtOnce(noFolder, messages, 'P');
  ASSERT_EQ(answers.size(), 3u);
  for (size_t i : {0, 2}) {
    EXPECT_FALSE(answers[i].allowed);
    EXPECT_NE(answers[i].why.find("in the way"), std::string::npos) << answers[i].why;
  }
}

// A pass of several groups: each group is answered once its copies are on the disk, in
// order, and the quarantine is the same as the copy before each deletion leaves, with a
// copy that cannot be made (an incomplete text) and a file in the way of another in groups
// of their own.
TEST_F(QuarantineBatchIdentityTest, GroupsAnsweredInOrderLeaveTheSameQuarantine) {
  constexpr int kSpam = 270;  // a full group and a few more
  std::vector<FetchedMessage> messages;
  for (int n = 0; n < kSpam; ++n)
    messages.push_back(Pop3(Mail("s" + std::to_string(n) + "@spam.example",
                                 "offer " + std::to_string(n), std::string(n % 50, 'x'))));
  Install before, after;
  Judge(before, messages);
  Judge(after, messages);
  ASSERT_EQ(after.outcome.verdicts, std::vector<uint8_t>(kSpam, kDelete));
  const std::string reply = ReceivedReply(messages[100]);
  messages[100] = testsupport::Pop3Reply(reply.substr(0, reply.size() - 3));  // no end line came
  const int64_t savedAt =
      std::chrono::duration_cast<std::chrono::seconds>(moment_.time_since_epoch()).count();
  // In the way of the copy with id 260, in the second group.
  const std::string inTheWay = "Quarantine/" + store::CopyFileName(savedAt, "Home", "23004", 260);
  for (Install* install : {&before, &after}) {
    const fs::path day = fs::path(install->dir.File(inTheWay)).parent_path();
    for (const fs::path& folder : {day.parent_path(), day}) {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms::owner_all);
    }
    testsupport::WriteFile(install->dir.File(inTheWay), "unlisted");
  }

  const std::vector<DeleteAnswer> answersBefore = OneByOne(before, messages, 'P');
  std::vector<DeleteCandidate> candidates;
  for (size_t i = 0; i < messages.size(); ++i)
    candidates.push_back({i, &messages[i], &after.outcome.records[i]});
  std::vector<DeleteAnswer> answers;
  std::vector<size_t> groupSizes;
  const store::QuarantineStore quarantine(after.dir.Path());
  MakeQuarantineGroupGate(after.app, Config('P'), clock_)(
      candidates, [&](size_t first, std::vector<DeleteAnswer> group) {
        EXPECT_EQ(first, answers.size()) << "a group out of order";
        groupSizes.push_back(group.size());
        // What a group allows is in the index when it is answered.
        size_t allowed = 0;
        for (DeleteAnswer& answer : group) {
          allowed += answer.allowed ? 1 : 0;
          answers.push_back(std::move(answer));
        }
        size_t listedSoFar = 0;
        for (const DeleteAnswer& answer : answers) listedSoFar += answer.allowed ? 1 : 0;
        EXPECT_EQ(quarantine.List().size(), listedSoFar);
        EXPECT_GT(allowed, 0u);
      });
  EXPECT_EQ(groupSizes, (std::vector<size_t>{256, 14}));
  ASSERT_EQ(answers.size(), answersBefore.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i].allowed, answersBefore[i].allowed) << answers[i].why;
    EXPECT_EQ(answers[i].allowed, i != 100) << answers[i].why;
  }
  const Files files = QuarantineOf(after);
  EXPECT_EQ(files, QuarantineOf(before));
  EXPECT_EQ(files.size(), static_cast<size_t>(kSpam) - 1 + 2);  // the copies, unlisted, index
}

}  // namespace
}  // namespace engine
