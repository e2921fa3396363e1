#include "mailfilter/engine/classifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailfilter/engine/new_sender.h"
#include "mailfilter/store/filter_settings.h"

namespace engine {
namespace {

using store::SenderList;

// A friend list, a blocked list and a spam word table of two words A and B (10 each).
class ClassifierTest : public ::testing::Test {
 protected:
  ClassifierTest() : matcher_({"A", "B"}) {
    senders_.Add(SenderList::Friends, "ann", "example.org");
    senders_.Add(SenderList::Friends, "*", "friends.example");
    senders_.Add(SenderList::Blocked, "*", "spam.example");
    senders_.Add(SenderList::Blocked, "bad", "example.org");
    context_.sizeLimitOctets = 1000 * 1024;
    context_.extensionList = &extensions_;
    context_.senders = &senders_;
    context_.spam = &matcher_;
    context_.spamWeights = &weights_;
    context_.spamTotal = 20;
    context_.newSender = [this](const std::string& sender, const std::string&) {
      asked_.push_back(sender);
      return newSenderResult_;
    };
  }

  Judgement At(int32_t level, const MessageFields& message) {
    context_.securityLevel = level;
    return Classify(message, context_);
  }

  static MessageFields Friend(std::string attachments = "", std::string body = "",
                              std::string subject = "", int64_t size = 100) {
    return MessageFields{"ann@example.org",  "example.org", std::move(body),
                         std::move(subject), size,          std::move(attachments)};
  }
  static MessageFields Stranger() {
    return MessageFields{"zed@else.example", "else.example", "", "", 100, ""};
  }

  store::SenderRules senders_;
  std::vector<std::string> extensions_ = {"zip", "pif"};
  std::vector<int32_t> weights_ = {10, 10};
  SpamMatcher matcher_;
  ClassifyContext context_;
  int newSenderResult_ = kNowFriend;
  std::vector<std::string> asked_;
};

constexpr int32_t kAllLevels[] = {store::kVeryHigh, store::kHigh, store::kNormal, store::kLow,
                                  store::kVeryLow};

TEST_F(ClassifierTest, BlockedComesFirstAtEveryLevel) {
  // On the blocked domains and, by address, on the friends as well.
  senders_.Add(SenderList::Friends, "joe", "spam.example");
  for (int32_t level : kAllLevels) {
    SCOPED_TRACE(level);
    Judgement j = At(level, MessageFields{"joe@spam.example", "spam.example", "", "", 1, ""});
    EXPECT_EQ(j.verdict, kDelete);
    EXPECT_EQ(j.reason, kReasonBlocked);
    j = At(level, MessageFields{"bad@example.org", "example.org", "", "", 1, ""});
    EXPECT_EQ(j.reason, kReasonBlocked);
  }
  EXPECT_TRUE(asked_.empty());
}

TEST_F(ClassifierTest, VeryHighDeletesStrangersWithoutAsking) {
  Judgement j = At(store::kVeryHigh, Stranger());
  EXPECT_EQ(j.verdict, kDelete);
  EXPECT_EQ(j.reason, kReasonNotFriend);
  // A message without any From is judged on its empty sender.
  EXPECT_EQ(At(store::kVeryHigh, MessageFields{}).reason, kReasonNotFriend);
  EXPECT_TRUE(asked_.empty());
}

TEST_F(ClassifierTest, FriendByDomainPasses) {
  MessageFields m{"x@friends.example", "friends.example", "", "", 1, ""};
  for (int32_t level : kAllLevels) EXPECT_EQ(At(level, m).verdict, kKeep) << level;
  EXPECT_TRUE(asked_.empty());
}

TEST_F(ClassifierTest, VeryHighTestsInOrder) {
  struct Case {
    const char* what;
    MessageFields message;
    const char* reason;
  } cases[] = {
      {"size above the limit", Friend("", "", "", 1000 * 1024 + 1), kReasonTooLarge},
      {"size at the limit", Friend("", "", "", 1000 * 1024), ""},
      {"listed extension second", Friend("txtzip"), kReasonListedExtension},
      {"exe is not on the list", Friend("exe"), ""},
      {"listed extension before spam", Friend("pif", "AA"), kReasonListedExtension},
      {"one fifth of the total", Friend("", "A", "", 5000000), kReasonSpamDegree},
      {"upper case not listed", Friend("ZIP"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Judgement j = At(store::kVeryHigh, c.message);
    EXPECT_EQ(j.reason, c.reason);
    EXPECT_EQ(j.verdict, *c.reason ? kDelete : kKeep);
  }
}

TEST_F(ClassifierTest, ProgramAttachmentsBelowVeryHigh) {
  const int32_t levels[] = {store::kHigh, store::kNormal, store::kLow};
  for (int32_t level : levels) {
    SCOPED_TRACE(level);
    EXPECT_EQ(At(level, Friend("exezip")).reason, kReasonProgramAttachment);
    EXPECT_EQ(At(level, Friend("jpgscr")).reason, kReasonProgramAttachment);
    EXPECT_EQ(At(level, Friend("EXEzip")).verdict, kKeep);
    // The extension list is Very High's only.
    EXPECT_EQ(At(level, Friend("zip")).verdict, kKeep);
  }
  EXPECT_EQ(At(store::kVeryLow, Friend("exezip")).verdict, kKeep);
}

TEST_F(ClassifierTest, SpamThresholdOfEachLevel) {
  // Scores against a total of 20: A in the body is 10 (degree 50), B once in the subject
  // is 20 (degree 100).
  struct Case {
    int32_t level;
    const char* body;
    const char* subject;
    bool deleted;
  } cases[] = {
      {store::kHigh, "A", "", true},     {store::kNormal, "A", "", false},
      {store::kLow, "AAA", "", true},    {store::kVeryLow, "AAA", "", true},
      {store::kVeryLow, "A", "", false}, {store::kVeryLow, "", "B", true},
      {store::kNormal, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " " + c.body + "/" + c.subject);
    Judgement j = At(c.level, Friend("", c.body, c.subject));
    EXPECT_EQ(j.verdict, c.deleted ? kDelete : kKeep);
    EXPECT_EQ(j.reason, c.deleted ? kReasonSpamDegree : "");
  }
  // An unknown level number is Very Low: program attachments pass.
  EXPECT_EQ(At(7, Friend("exe", "A")).verdict, kKeep);
  EXPECT_EQ(At(-1, Friend("exe", "", "B")).reason, kReasonSpamDegree);
  // A once in the body and B twice in the subject: 70, degree 350, everywhere.
  for (int32_t level : kAllLevels) {
    EXPECT_EQ(At(level, Friend("", "A", "B B")).reason, kReasonSpamDegree) << level;
  }
}

TEST_F(ClassifierTest, ExactThresholdDeletes) {
  weights_ = {3, 2};
  context_.spamTotal = 5;
  // 3 * 100 / 5 = 60.0 at Normal.
  EXPECT_EQ(At(store::kNormal, Friend("", "A")).reason, kReasonSpamDegree);
  EXPECT_EQ(At(store::kNormal, Friend("", "B")).verdict, kKeep);  // 40
}

TEST_F(ClassifierTest, NoSpamWordsNeverDelete) {
  context_.spamTotal = 0;
  EXPECT_EQ(At(store::kVeryHigh, Friend("", "AAAA", "BBBB")).verdict, kKeep);
}

TEST_F(ClassifierTest, StrangersGoThroughNewSenderHandling) {
  struct Case {
    int result;
    uint8_t verdict;
    const char* reason;
  } cases[] = {
      {kNowFriend, kKeep, ""},
      {kNotFriend, kDelete, kReasonNotFriend},
      {kIgnored, kDelete, kReasonNotFriend},
      {kUndecided, kKeep, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    newSenderResult_ = c.result;
    asked_.clear();
    Judgement j = At(store::kNormal, Stranger());
    EXPECT_EQ(j.verdict, c.verdict);
    EXPECT_EQ(j.reason, c.reason);
    EXPECT_EQ(asked_, std::vector<std::string>{"zed@else.example"});
  }
}

TEST_F(ClassifierTest, NewFriendStillFacesTheContentTests) {
  MessageFields m = Stranger();
  m.attachments = "exe";
  newSenderResult_ = kNowFriend;
  EXPECT_EQ(At(store::kLow, m).reason, kReasonProgramAttachment);
  // Undecided means the content is not looked at either: the message waits untouched.
  newSenderResult_ = kUndecided;
  EXPECT_EQ(At(store::kLow, m).verdict, kKeep);
}

}  // namespace
}  // namespace engine
