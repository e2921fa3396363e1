// Opens every window and page with the shipped English texts and saves a picture of
// each into <build>/screenshots, for a look by eye after layout changes.
#include <QApplication>
#include <QFontMetrics>
#include <QTest>

#include "mailfilter/ui/add_spam_word_dialog.h"
#include "mailfilter/ui/config_window.h"
#include "mailfilter/ui/credentials_prompt.h"
#include "mailfilter/ui/filter_options_page.h"
#include "mailfilter/ui/history_window.h"
#include "mailfilter/ui/mail_body_dialog.h"
#include "mailfilter/ui/new_user_prompt.h"
#include "mailfilter/ui/settings_tree.h"
#include "mailfilter/ui/spam_words_page.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

class ScreenshotTest : public UiTest {
 protected:
  ScreenshotTest() {
    UseEnglish();
    app.SpamWordList = {"viagra>50", "free money>30", "casino>20"};
    app.ExtensionList = {"exe", "scr", "pif"};
    app.workingSettings.securityLevel = 2;
    app.history.Append({"Sat, 14 Feb 2004", "friend@example.test", "Lunch?", "", "See you"});
    app.history.Append({"Sun, 15 Feb 2004", "winner@spam.test", "You won", "23003", "<b>Win</b>"});
  }
  template <class Dialog>
  void Shoot(Dialog& dialog, const std::string& name) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    SaveScreenshot(dialog, name);
    dialog.hide();
  }
};

TEST_F(ScreenshotTest, FontsAreThereToDrawText) {
  EXPECT_TRUE(QFontMetrics(QApplication::font()).inFont(QLatin1Char('A')));
}

TEST_F(ScreenshotTest, EveryWindowAndPage) {
  ui::ConfigWindow window(app, check);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.Tree()->expandAll();
  const struct {
    int code;
    const char* name;
  } pages[] = {{0, "ConfigWindow-HelpPage"},          {1, "ConfigWindow-AccountPage"},
               {2, "ConfigWindow-ChangeAccountPage"}, {3, "ConfigWindow-DeleteAccountPage"},
               {4, "ConfigWindow-ConnectionPage"},    {5, "ConfigWindow-SpamWordsPage"},
               {6, "ConfigWindow-FriendsPage"},       {7, "ConfigWindow-BlockedPage"},
               {8, "ConfigWindow-FilterOptionsPage"}, {13, "ConfigWindow-LevelNormalHelp"}};
  for (const auto& page : pages) {
    window.ShowNode(page.code);
    QTest::qWait(10);
    SaveScreenshot(window, page.name);
  }

  ui::HistoryWindow& history = window.FilterOptions()->History();
  history.PrepareOpening();
  Shoot(history, "HistoryWindow");
  ui::MailBodyDialog& body = history.BodyDialog();
  body.SetBody("Hello,\nsee you at noon.\n");
  Shoot(body, "MailBodyDialog");
  Shoot(window.SpamWords()->AddDialog(), "AddSpamWordDialog");

  ui::CredentialsPrompt credentials(app.Texts);
  credentials.SetCaption("Work mail");
  credentials.SetUserName("alice");
  Shoot(credentials, "CredentialsPrompt");
  ui::NewUserPrompt newUser(app.Texts);
  newUser.SetQuestion(
      "joe@example.test  has sent you an e-mail, if you want to add him to your friend list\r\n"
      "press Friend, if you want to add him to your block list press Block. \r\n"
      "If you want to igonre him press Ignore.");
  Shoot(newUser, "NewUserPrompt");
}

}  // namespace
}  // namespace uitest
