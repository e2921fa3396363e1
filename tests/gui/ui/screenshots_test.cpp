// Every window and page as a person sees it, in each shipped language and at the font
// size of the environment (QT_FONT_DPI; the suite runs again at 144 dpi): no text is wider
// than its control and no two controls cover each other. The pictures are kept in
// <build>/screenshots.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include "mailfilter/ui/add_sender_dialog.h"
#include "mailfilter/ui/add_spam_word_dialog.h"
#include "mailfilter/ui/config_window.h"
#include "mailfilter/ui/credentials_prompt.h"
#include "mailfilter/ui/filter_options_page.h"
#include "mailfilter/ui/friends_page.h"
#include "mailfilter/ui/history_window.h"
#include "mailfilter/ui/mail_body_dialog.h"
#include "mailfilter/ui/message_box.h"
#include "mailfilter/ui/new_user_prompt.h"
#include "mailfilter/ui/settings_tree.h"
#include "mailfilter/ui/spam_words_page.h"
#include "tests/gui/ui/layout_check.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

std::string Dpi() {
  const QByteArray dpi = qgetenv("QT_FONT_DPI");
  return dpi.isEmpty() ? "" : ("-" + dpi + "dpi").toStdString();
}

class ScreenshotTest : public UiTest, public ::testing::WithParamInterface<const char*> {
 protected:
  ScreenshotTest() {
    UseShippedLanguage(GetParam());
    testsupport::WriteFile(
        dir.File("JOVList.jov"),
        "P|Demo mailbox|pop.example.com|joe|*\r\nI|Work|imap.example.com|ann|*\r\n");
    testsupport::WriteFile(dir.File("Friend List.jov"), "   ann@friends.example\r\n");
    app.spamWordList = {"viagra>50", "free money>30", "casino>20"};
    app.extensionList = {"exe", "scr", "pif"};
    app.workingSettings.securityLevel = 2;
    app.history.Append({"Sat, 14 Feb 2004", "friend@example.test", "Lunch?", "", "See you"});
    app.history.Append({"Sun, 15 Feb 2004", "winner@spam.test", "You won", "23003", "<b>Win</b>"});
  }

  // Checks what is on the screen now and keeps its picture.
  void Look(QWidget& window, const std::string& name) {
    SCOPED_TRACE(name);
    // The layouts as they settle after the texts of the language were applied.
    // (A top-level window grows to a new minimum size through the platform, a round trip.)
    for (int round = 0; round < 3; ++round) {
      if (window.layout()) window.layout()->activate();
      QTest::qWait(10);
    }
    std::string file = name + "-" + GetParam();
    SaveScreenshot(window, file.append(Dpi()));
    for (const std::string& fault : LayoutFaults(window)) ADD_FAILURE() << name << ": " << fault;
  }
  template <class Dialog>
  void Open(Dialog& dialog, const std::string& name) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Look(dialog, name);
    dialog.hide();
  }
};

TEST(ScreenshotFonts, FontsAreThereToDrawText) {
  EXPECT_TRUE(QFontMetrics(QApplication::font()).inFont(QLatin1Char('A')));
}

// The checks themselves find what they are for: a cut text and two controls on each other.
TEST(ScreenshotChecks, FindACutTextAndOverlappingControls) {
  QWidget window;
  window.resize(300, 100);
  auto* label = new QLabel(QStringLiteral("Incoming mail server"), &window);
  label->setGeometry(0, 0, 40, 20);
  auto* ok = new QPushButton(QStringLiteral("OK"), &window);
  ok->setGeometry(100, 50, 80, 26);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &window);
  cancel->setGeometry(150, 50, 80, 26);
  window.show();
  const std::vector<std::string> faults = LayoutFaults(window);
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_NE(faults[0].find("\"Incoming mail server\": text needs"), std::string::npos) << faults[0];
  EXPECT_NE(faults[1].find("overlap"), std::string::npos) << faults[1];
  label->setGeometry(0, 0, 250, 20);
  cancel->move(190, 50);
  EXPECT_TRUE(LayoutFaults(window).empty());
}

TEST_P(ScreenshotTest, EveryPageOfTheConfigurationWindow) {
  ui::ConfigWindow window(app, check);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.Tree()->expandAll();
  const struct {
    int code;
    const char* name;
  } pages[] = {{0, "HelpPage"},          {1, "AccountPage"},    {2, "ChangeAccountPage"},
               {3, "DeleteAccountPage"}, {4, "ConnectionPage"}, {5, "SpamWordsPage"},
               {6, "FriendsPage"},       {7, "BlockedPage"},    {8, "FilterOptionsPage"},
               {13, "LevelNormalHelp"}};
  for (const auto& page : pages) {
    window.ShowNode(page.code);
    QTest::qWait(10);
    Look(window, std::string("ConfigWindow-") + page.name);
  }
}

TEST_P(ScreenshotTest, EveryDialogAndPrompt) {
  ui::ConfigWindow window(app, check);
  ui::HistoryWindow& history = window.FilterOptions()->History();
  history.PrepareOpening();
  Open(history, "HistoryWindow");
  ui::MailBodyDialog& body = history.BodyDialog();
  body.SetBody("Hello,\nsee you at noon.\n");
  Open(body, "MailBodyDialog");
  Open(window.SpamWords()->AddDialog(), "AddSpamWordDialog");
  ui::AddSenderDialog addSender(app.texts);
  Open(addSender, "AddSenderDialog");

  ui::CredentialsPrompt credentials(app.texts);
  credentials.SetCaption("Work mail");
  credentials.SetUserName("alice");
  Open(credentials, "CredentialsPrompt");
  ui::NewUserPrompt newUser(app.texts);
  newUser.SetQuestion(
      "joe@example.test  has sent you an e-mail, if you want to add him to your friend list\r\n"
      "press Friend, if you want to add him to your block list press Block. \r\n"
      "If you want to igonre him press Ignore.");
  Open(newUser, "NewUserPrompt");

  // The message boxes, as the sessions and pages raise them.
  const struct {
    const char* name;
    std::string text;
    const char* caption;
  } boxes[] = {
      {"LoginFaildBox", "Can't login at this time\r\nServer refuses connection or invalid password",
       "Login Faild"},
      {"CorruptedBox",
       app.texts.GetText(17022,
                         "Sorry. some data files have been corrupted please "
                         "try to re-install the program"),
       "Tolvane"},
      {"InvalidDomainBox",
       "example" + app.texts.GetText(ui::AddSenderDialog::kInvalidDomainTextId,
                                     ui::AddSenderDialog::kInvalidDomainText),
       "Invalid Domain Name"},
  };
  for (const auto& box : boxes) {
    ModalRecorder shown([&](QDialog& dialog) {
      Open(dialog, box.name);
      return int(QDialog::Accepted);
    });
    ui::ShowMessageBox(nullptr, box.text, box.caption, engine::MessageIcon::Error);
    EXPECT_EQ(shown.Seen().size(), 1u) << box.name;
  }
}

INSTANTIATE_TEST_SUITE_P(ShippedLanguages, ScreenshotTest, ::testing::Values("English", "German"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace uitest
