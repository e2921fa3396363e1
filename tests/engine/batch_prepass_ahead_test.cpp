// The messages of a check are prepared on worker threads while the download goes on. What
// the batch takes from that preparation must be what preparing each message after the
// download gives, whether it waited in memory or in the spool; and a batch that runs under
// other spam words than those of the download's start prepares its messages again, so its
// verdicts, history bytes and sender lists are those of a batch that prepared everything
// itself.
#include "mailfilter/engine/batch_prepass_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/text_spool.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/sender_list_store.h"
#include "tests/engine/answering_person.h"
#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

// Mail of several shapes: senders new, known and blocked, spam words, named attachments,
// copies of one mail for the repeated-mail rule, and bodies past the history's cap, large
// enough all together that the preparation's pieces go to its spool past its budget.
std::vector<FetchedMessage> Mailbox(int count) {
  std::vector<FetchedMessage> messages;
  for (int n = 0; n < count; ++n) {
    const std::string id = std::to_string(n % 17 == 5 ? 5 : n);  // some copies of mail 5
    const std::string from = n % 3 == 0   ? "ann@example.org"
                             : n % 3 == 1 ? "new" + id + "@fresh.example"
                                          : "x@blocked.example";
    std::string mail = "From: " + from + "\r\nSubject: note " + id + (n % 4 ? "" : " free") +
                       "\r\nDate: Thu, 04 Mar 2004 10:11:12 +0100\r\nMessage-ID: <" + id +
                       "@x>\r\n";
    if (n % 5 == 0) {
      mail += "Content-Type: multipart/mixed; boundary=\"b" + id + "\"\r\n\r\n--b" + id +
              "\r\n\r\nmoney text\r\n--b" + id +
              "\r\nContent-Disposition: attachment; filename=\"a.exe\"\r\n\r\nMZ\r\n--b" + id +
              "--\r\n";
    } else {
      // Up to twice the history's cap, so that some bodies are cut.
      const size_t length = n % 17 == 5 ? 300 : (static_cast<size_t>(n) * 7919) % (128 << 10);
      mail += "\r\n" + std::string(length, static_cast<char>('a' + n % 26)) + " money\r\n";
    }
    messages.push_back(testsupport::Pop3Reply(
        "+OK " + std::to_string(mail.size()) + " octets\r\n" + mail + ".\r\n", n + 1));
  }
  return messages;
}

PrepassRules RulesOf(const std::shared_ptr<const SpamMatcher>& spam,
                     const std::vector<int32_t>& weights) {
  return {spam, weights, 130, /*decodedReading=*/true, /*keepBody=*/true};
}

TEST(PrepassAheadTest, TakesWhatPreparingAfterTheDownloadGives) {
  testsupport::TempDir dir;
  std::vector<FetchedMessage> messages = Mailbox(180);
  // As a session holds them: the first in memory, the rest in its own spool.
  TextSpool sessionSpool(dir.Path(), 1 << 20);
  for (FetchedMessage& message : messages) KeepInSpool(sessionSpool, &message);
  const auto spam = std::make_shared<const SpamMatcher>(std::vector<std::string>{"free", "money"});
  const PrepassRules rules = RulesOf(spam, {30, 20});

  PrepassAhead ahead(rules, dir.Path());
  for (const FetchedMessage& message : messages) ahead.Add(message);
  ahead.Finish();

  bool sawHeld = false, sawSpooled = false;
  for (const FetchedMessage& message : messages) {
    SCOPED_TRACE(message.handle.sequence);
    const PreparedMessage expected = PrepareMessages({&message}, rules.Options())[0];
    PreparedMessage got;
    ASSERT_TRUE(ahead.Take(message, &got));
    EXPECT_EQ(got.fields.sender, expected.fields.sender);
    EXPECT_EQ(got.fields.domain, expected.fields.domain);
    EXPECT_EQ(got.fields.subject, expected.fields.subject);
    EXPECT_EQ(got.fields.size, expected.fields.size);
    EXPECT_EQ(got.fields.attachments, expected.fields.attachments);
    EXPECT_EQ(got.spamScore, expected.spamScore);
    EXPECT_EQ(got.date, expected.date);
    EXPECT_EQ(got.repeatKey, expected.repeatKey);
    EXPECT_EQ(got.partExtensions, expected.partExtensions);
    std::string body = got.body;
    if (got.bodyPiece) {
      EXPECT_TRUE(got.body.empty());
      ASSERT_TRUE(got.bodyPiece.Read(&body));
      sawSpooled = true;
    } else {
      sawHeld = true;
    }
    EXPECT_EQ(body, store::history_format::CapBody(expected.body));
  }
  // The fixture reaches both places a prepared message waits in.
  EXPECT_TRUE(sawHeld);
  EXPECT_TRUE(sawSpooled);
}

TEST(PrepassAheadTest, TakeFindsOnlyTheMessagesItWasGivenInTheirOrder) {
  testsupport::TempDir dir;
  const std::vector<FetchedMessage> messages = Mailbox(6);
  PrepassAhead ahead(
      RulesOf(std::make_shared<const SpamMatcher>(std::vector<std::string>{"x"}), {1}), dir.Path());
  for (size_t i = 0; i < 5; ++i) ahead.Add(messages[i]);
  ahead.Finish();

  PreparedMessage prepared;
  EXPECT_TRUE(ahead.Take(messages[0], &prepared));
  EXPECT_FALSE(ahead.Take(messages[5], &prepared));  // never given
  FetchedMessage other = messages[1];
  other.size += 1;  // the same number, another message
  EXPECT_FALSE(ahead.Take(other, &prepared));
  EXPECT_TRUE(ahead.Take(messages[2], &prepared));  // message 2 dropped by the session
  EXPECT_EQ(prepared.fields.subject, "note 2");
  EXPECT_FALSE(ahead.Take(messages[1], &prepared));  // behind what was taken
  EXPECT_TRUE(ahead.Take(messages[4], &prepared));
}

TEST(PrepassRulesTest, SameOnlyUnderTheSameWordsWeightsTotalAndReading) {
  const auto spam = std::make_shared<const SpamMatcher>(std::vector<std::string>{"free"});
  const PrepassRules base = RulesOf(spam, {10});
  PrepassRules same = base;
  same.spam = std::make_shared<const SpamMatcher>(std::vector<std::string>{"free"});
  EXPECT_TRUE(base.SameAs(same));
  PrepassRules words = base, weights = base, total = base, reading = base, body = base;
  words.spam = std::make_shared<const SpamMatcher>(std::vector<std::string>{"fre"});
  weights.weights = {11};
  total.spamTotal = 131;
  reading.decodedReading = false;
  body.keepBody = false;
  for (const PrepassRules* other : {&words, &weights, &total, &reading, &body})
    EXPECT_FALSE(base.SameAs(*other));
}

// The same mailbox judged by batches in two install folders of the same state.
class PrepassBatchTest : public ::testing::Test {
 protected:
  struct Result {
    std::vector<uint8_t> verdicts;
    std::string history, friends;
  };

  static void SetUpApp(store::AppState& app, const std::string& folder) {
    app.installPath = folder;
    app.texts.SetInstallPath(folder);
    app.workingSettings.securityLevel = store::kNormal;
    app.workingSettings.newSenderAction = store::kAddToFriends;
    app.workingSettings.mailLifeTimeDays = 100000;
    app.spam = store::SpamTable::FromWordList({"free>10", "money>10"});
    app.senders.Add(store::SenderList::Friends, "ann", "example.org");
    app.senders.Add(store::SenderList::Blocked, "*", "blocked.example");
  }

  // prepass: the messages are handed over as a session downloads them; changeWords: the
  // spam words change after the download began.
  Result Judge(std::vector<FetchedMessage> messages, bool prepass, bool changeWords) {
    testsupport::TempDir& dir = dirs_.emplace_back();
    testsupport::IsolateEnvironment(dir.Path());
    // As a session holds them: most in its spool, where the workers read them back.
    TextSpool sessionSpool(dir.Path(), 1 << 20);
    for (FetchedMessage& message : messages) KeepInSpool(sessionSpool, &message);
    store::AppState app;
    SetUpApp(app, dir.Path());
    CycleState cycle;
    AnsweringPerson person;
    AppBatchProcessor processor(app, cycle, person, {}, [] {
      return std::chrono::system_clock::time_point(std::chrono::hours(300000));
    });
    BatchAccount account{"Home", "pop.example", &engine::ProtocolForLetter('P'), 0};
    std::unique_ptr<DownloadPrepass> ahead;
    if (prepass) {
      ahead = processor.StartPrepass(account);
      for (const FetchedMessage& message : messages) ahead->Add(message);
      account.prepass = ahead.get();
    }
    if (changeWords) {
      std::lock_guard lock(app.spamMutex);
      app.spam = store::SpamTable::FromWordList({"note>10", "zzz>10"});
    }
    Result result;
    result.verdicts = processor.JudgeBatch(account, messages).verdicts;
    result.history = testsupport::ReadFile(dir.File(store::HistoryStore::kFileName));
    result.friends = testsupport::ReadFile(dir.File(store::SenderListStore::kFriendFile));
    return result;
  }

  std::list<testsupport::TempDir> dirs_;
};

TEST_F(PrepassBatchTest, SameVerdictsHistoryAndFriendsAsPreparingAfterTheDownload) {
  const std::vector<FetchedMessage> messages = Mailbox(200);
  for (bool changeWords : {false, true}) {
    SCOPED_TRACE(changeWords ? "words changed during the download" : "same words");
    const Result after = Judge(messages, /*prepass=*/false, changeWords);
    const Result during = Judge(messages, /*prepass=*/true, changeWords);
    EXPECT_EQ(during.verdicts, after.verdicts);
    EXPECT_TRUE(during.history == after.history);  // megabytes: no dump of them
    EXPECT_EQ(during.history.size(), after.history.size());
    EXPECT_EQ(during.friends, after.friends);
  }
  // The two word lists judge this mailbox differently, and scores of the old words under
  // the new total would too: the second case shows a batch that did not take the
  // preparation made under the old words.
  EXPECT_NE(Judge(messages, false, false).verdicts, Judge(messages, false, true).verdicts);
}

}  // namespace
}  // namespace engine
