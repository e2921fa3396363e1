// The senders that waited while nobody could answer are asked about in the New User
// prompt when the configuration window opens, one prompt each, oldest first.
#include <QLabel>
#include <QTest>

#include "mailfilter/store/pending_senders.h"
#include "mailfilter/ui/new_user_prompt.h"
#include "tests/gui/ui/pages_fixture.h"

namespace {

class PendingSendersPromptTest : public uitest::PagesTest {};

TEST_F(PendingSendersPromptTest, OpeningTheWindowAsksAboutEveryWaitingSender) {
  UseEnglish();
  store::PendingSenderStore pending(app.installPath);
  ASSERT_TRUE(pending.Add({{"ann", "a.example", "Demo", 100, 0},
                           {"bob", "b.example", "Demo", 200, 0},
                           {"cy", "c.example", "Demo", 300, 0}}));
  std::vector<std::string> questions;
  const int answers[] = {ui::NewUserPrompt::kFriend, ui::NewUserPrompt::kBlock,
                         ui::NewUserPrompt::kIgnore};
  uitest::ModalRecorder recorder([&](QDialog& dialog) {
    auto* prompt = qobject_cast<ui::NewUserPrompt*>(&dialog);
    if (!prompt) return int(QDialog::Rejected);
    uitest::SaveScreenshot(dialog, "pending_sender_prompt_" + std::to_string(questions.size()));
    QLabel* question = dialog.findChild<QLabel*>();
    questions.push_back(question ? question->text().toStdString() : "");
    return answers[(questions.size() - 1) % 3];
  });
  OpenWindow();
  QTRY_COMPARE(questions.size(), size_t{3});
  EXPECT_EQ(questions[0].rfind("ann@a.example  has sent you an e-mail", 0), 0u) << questions[0];
  EXPECT_EQ(questions[1].rfind("bob@b.example", 0), 0u);
  EXPECT_EQ(questions[2].rfind("cy@c.example", 0), 0u);

  EXPECT_NE(DataFile("Friend List.jov").find("   ann@a.example\r\n"), std::string::npos);
  EXPECT_NE(DataFile("Blocked List.jov").find("   bob@b.example\r\n"), std::string::npos);
  EXPECT_TRUE(app.senders.Matches(store::SenderList::Friends, "ann@a.example", "a.example"));
  EXPECT_TRUE(app.senders.Matches(store::SenderList::Blocked, "bob@b.example", "b.example"));
  // Nobody waits any more; the ignored sender is left for the next check to delete.
  EXPECT_TRUE(pending.List().empty());
  EXPECT_EQ(pending.IgnoredAddresses(), std::vector<std::string>{"cy@c.example"});

  // Shown again: nothing more to ask.
  window_->hide();
  window_->show();
  QTest::qWait(50);
  EXPECT_EQ(questions.size(), 3u);
}

}  // namespace
