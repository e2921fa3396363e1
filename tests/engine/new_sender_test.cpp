#include "mailfilter/engine/new_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailfilter/store/filter_settings.h"
#include "tests/engine/answering_person.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

struct AddedRule {
  store::SenderList list;
  std::string name;
  std::string domain;
  bool operator==(const AddedRule&) const = default;
};

class NewSenderTest : public ::testing::Test {
 protected:
  NewSenderTest() : texts_(lang::LanguageTexts::ForMailFilter(dir_.Path())) {
    testsupport::IsolateEnvironment(dir_.Path());
    context_.person = &person_;
    context_.texts = &texts_;
    context_.addRule = [this](store::SenderList list, const std::string& name,
                              const std::string& domain) {
      added_.push_back({list, name, domain});
    };
  }

  int Handle(int32_t action, const std::string& sender = "ann@example.org",
             const std::string& domain = "example.org") {
    context_.action = action;
    return HandleNewSender(sender, domain, context_);
  }

  testsupport::TempDir dir_;
  lang::LanguageTexts texts_;
  AnsweringPerson person_;
  NewSenderContext context_;
  std::vector<AddedRule> added_;
};

TEST_F(NewSenderTest, QuestionIsTheSenderAndTheDefaultText) {
  EXPECT_EQ(NewSenderQuestion("ann@example.org", texts_),
            "ann@example.org  has sent you an e-mail, if you want to add him to your friend "
            "list\npress Friend, if you want to add him to your block list press Block. \nIf "
            "you want to igonre him press Ignore.");
  // The text goes through the line-break expansion: a "*" in the sender becomes CR LF.
  EXPECT_EQ(NewSenderQuestion("a*b", texts_).substr(0, 5), "a\r\nb ");
}

TEST_F(NewSenderTest, AnswersOfThePrompt) {
  struct Case {
    NewSenderAnswer answer;
    int result;
    std::vector<AddedRule> added;
  } cases[] = {
      {NewSenderAnswer::Friend, kNowFriend, {{store::SenderList::Friends, "ann", "example.org"}}},
      {NewSenderAnswer::Block, kNotFriend, {{store::SenderList::Blocked, "ann", "example.org"}}},
      {NewSenderAnswer::Ignore, kNotFriend, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    person_ = AnsweringPerson({c.answer});
    added_.clear();
    EXPECT_EQ(Handle(store::kAskUser), c.result);
    EXPECT_EQ(added_, c.added);
    ASSERT_EQ(person_.questions.size(), 1u);
    EXPECT_EQ(person_.questions[0].rfind("ann@example.org  has sent you", 0), 0u);
  }
}

TEST_F(NewSenderTest, ActionsWithoutAQuestion) {
  EXPECT_EQ(Handle(store::kAddToFriends), kNowFriend);
  EXPECT_EQ(Handle(store::kAddToBlocked), kNotFriend);
  EXPECT_EQ(Handle(store::kIgnoreSender), kIgnored);
  EXPECT_EQ(Handle(17), kIgnored);
  EXPECT_EQ(added_, (std::vector<AddedRule>{{store::SenderList::Friends, "ann", "example.org"},
                                            {store::SenderList::Blocked, "ann", "example.org"}}));
  EXPECT_TRUE(person_.questions.empty());
}

TEST_F(NewSenderTest, SenderWithoutAtGivesAnEmptyName) {
  EXPECT_EQ(Handle(store::kAddToFriends, "nobody", "nobody"), kNowFriend);
  EXPECT_EQ(added_, (std::vector<AddedRule>{{store::SenderList::Friends, "", "nobody"}}));
}

TEST_F(NewSenderTest, NobodyToAskLeavesTheSenderUndecided) {
  context_.canAsk = false;
  EXPECT_EQ(Handle(store::kAskUser), kUndecided);
  EXPECT_TRUE(person_.questions.empty());
  EXPECT_TRUE(added_.empty());
  // The other actions need nobody and still apply.
  EXPECT_EQ(Handle(store::kAddToFriends), kNowFriend);
}

}  // namespace
}  // namespace engine
