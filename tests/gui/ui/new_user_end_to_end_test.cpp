// A new user's first run, end to end: install, start the background program's objects,
// add a POP3 account, a friend and a blocked sender through the pages, "Check Now", answer
// the New User prompt with "Friend", and look at the lists, the mailbox and the history.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <ctime>

#include "mailfilter/app/commands.h"
#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/check_cycle.h"
#include "mailfilter/store/startup.h"
#include "mailfilter/ui/account_page.h"
#include "mailfilter/ui/add_sender_dialog.h"
#include "mailfilter/ui/blocked_page.h"
#include "mailfilter/ui/config_window.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/filter_options_page.h"
#include "mailfilter/ui/friends_page.h"
#include "mailfilter/ui/gui_person.h"
#include "mailfilter/ui/history_window.h"
#include "mailfilter/ui/new_user_prompt.h"
#include "mailfilter/ui/settings_tree.h"
#include "tests/gui/ui/ui_fixture.h"
#include "tests/support/dovecot_server.h"

namespace uitest {
namespace {

using Window = ui::ConfigWindow;

std::string Message(const std::string& from, const std::string& subject) {
  char date[64];
  std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&now));
  return "From: " + from + "\r\nTo: alice@example.com\r\nSubject: " + subject +
         "\r\nDate: " + date + "\r\n\r\nSee you at noon.\r\n";
}

// Everything the user's answers need: the "Add Sender" fields, "Friend" for the New User
// prompt (whose question is kept), the rows of the history window; OK for message boxes.
struct Person {
  std::string senderName, domain;
  std::vector<std::string> questions;
  std::vector<std::vector<std::string>> historyRows;

  int Answer(QDialog& dialog) {
    if (auto* add = qobject_cast<ui::AddSenderDialog*>(&dialog)) {
      add->SenderField()->setText(QString::fromStdString(senderName));
      add->DomainField()->setText(QString::fromStdString(domain));
      add->setResult(QDialog::Rejected);
      add->accept();
      return add->result();
    }
    if (auto* prompt = qobject_cast<ui::NewUserPrompt*>(&dialog)) {
      questions.push_back(ui::FromQt(prompt->findChild<QLabel*>()->text()));
      return ui::NewUserPrompt::kFriend;
    }
    if (auto* history = qobject_cast<ui::HistoryWindow*>(&dialog)) {
      for (int row = 0; row < history->RowCount(); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < ui::HistoryWindow::kColumnCount; ++column) {
          cells.push_back(ui::FromQt(history->CellText(row, column)));
        }
        historyRows.push_back(cells);
      }
    }
    return QDialog::Rejected;
  }
};

TEST(NewUserEndToEndTest, FirstCheckAsksAboutTheUnknownSenderAndKeepsItsMail) {
  if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
  testsupport::TempDir dir;
  testsupport::IsolateEnvironment(dir.Path());
  setenv("VANTREL_RESOURCES", VANTREL_SOURCE_DIR "/resources", 1);
  std::string error;
  auto server = testsupport::DovecotServer::Start({{"alice", "secret"}}, &error);
  ASSERT_NE(server, nullptr) << error;
  server->Deliver("alice", Message("bob@friends.example", "Lunch"));
  server->Deliver("alice", Message("carol@unknown.example", "Hello"));
  server->Deliver("alice", Message("spam@junk.example", "Offer"));

  // The installer's step, then the background program's objects.
  const std::string install = dir.File("install");
  std::string setupArg = install;
  char* setupArgv[] = {const_cast<char*>("mailfilter"), const_cast<char*>("setup"),
                       setupArg.data()};
  ASSERT_EQ(app::RunSetupCommand(3, setupArgv), 0);
  store::AppState app;
  ASSERT_EQ(store::RunStartup(app), store::StartupResult::Started);
  ASSERT_EQ(app.installPath, install);
  store::LoadRulesAndSpamTable(app);
  app.workingSettings.pop3Port = server->Pop3Port();
  app.workingSettings.newSenderAction = store::kAskUser;
  ui::GuiPerson person(app.texts);
  engine::CycleState cycleState;
  engine::AppBatchProcessor batch(app, cycleState, person);
  engine::CheckCycle cycle(app, cycleState, person, batch);
  ui::CycleCheckTrigger trigger(cycle);
  Window window(app, trigger);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  Person user;
  ModalRecorder answers([&user](QDialog& dialog) { return user.Answer(dialog); });

  // "Normal" by a double-click on its node: senders on no list are asked about.
  ui::SettingsTree& tree = *window.Tree();
  tree.expandAll();
  const QPoint normal = tree.visualItemRect(tree.Node(9)).center();
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, normal);
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, normal);
  ASSERT_EQ(app.Settings().securityLevel, store::kNormal);

  // The account.
  window.ShowNode(Window::kAccountPage);
  auto& accounts = *static_cast<ui::AccountPage*>(window.Page(Window::kAccountPage));
  accounts.KindBox()->setCurrentIndex(ui::AccountPage::kPop3Index);
  QTest::keyClicks(accounts.ServerField(), "127.0.0.1");
  QTest::keyClicks(accounts.NameField(), "Home");
  QTest::keyClicks(accounts.UserField(), "alice");
  QTest::keyClicks(accounts.PasswordField(), "secret");
  QTest::mouseClick(accounts.AddButton(), Qt::LeftButton);
  EXPECT_EQ(testsupport::ReadFile(install + "/JOVList.jov"), "P|Home|127.0.0.1|alice|secret\r\n");

  // A friend domain and a blocked sender.
  window.ShowNode(Window::kFriendsPage);
  user.senderName = "";
  user.domain = "friends.example";
  QTest::mouseClick(static_cast<ui::FriendsPage*>(window.Page(Window::kFriendsPage))->AddButton(),
                    Qt::LeftButton);
  window.ShowNode(Window::kBlockedPage);
  user.senderName = "spam";
  user.domain = "junk.example";
  QTest::mouseClick(static_cast<ui::BlockedPage*>(window.Page(Window::kBlockedPage))->AddButton(),
                    Qt::LeftButton);

  // "Check Now", then wait with the event loop running: the prompt is shown on this thread.
  window.ShowNode(Window::kFilterOptionsPage);
  ui::FilterOptionsPage& options = *window.FilterOptions();
  QTest::mouseClick(options.CheckNowButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return app.history.Size() == 3 && server->Messages("alice").size() == 2; }, 20000));
  cycle.WaitUntilIdle();

  // The sender and the text are joined with a space, and the text begins with one.
  ASSERT_EQ(user.questions.size(), 1u);
  EXPECT_NE(user.questions[0].find("carol@unknown.example  has sent you an e-mail"),
            std::string::npos)
      << user.questions[0];
  EXPECT_EQ(testsupport::ReadFile(install + "/Friend List.jov"),
            "   *@friends.example\r\n   carol@unknown.example\r\n");
  EXPECT_EQ(testsupport::ReadFile(install + "/Blocked List.jov"), "   spam@junk.example\r\n");
  std::vector<std::string> left = server->Messages("alice");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_NE(left[0].find("From: bob@friends.example"), std::string::npos);
  EXPECT_NE(left[1].find("From: carol@unknown.example"), std::string::npos);

  QTest::mouseClick(options.HistoryReportButton(), Qt::LeftButton);
  ASSERT_EQ(user.historyRows.size(), 3u);
  std::vector<std::string> statuses;
  for (const auto& row : user.historyRows) statuses.push_back(row[1] + " " + row[3]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"bob@friends.example Exist at the server",
                                                "carol@unknown.example Exist at the server",
                                                "spam@junk.example Deleted"}));
  window.hide();
}

}  // namespace
}  // namespace uitest
