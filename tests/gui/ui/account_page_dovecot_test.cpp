// The account test started from the account page, against the loopback Dovecot: the panel
// over the page and the disabled fields while it runs, the result box afterwards.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "mailfilter/ui/account_page.h"
#include "mailfilter/ui/testing_panel.h"
#include "tests/gui/ui/ui_fixture.h"
#include "tests/support/dovecot_server.h"

namespace uitest {
namespace {

using testsupport::DovecotServer;

// A loopback port that nothing listens on: bound once to learn a free one, then closed.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class AccountPageDovecotTest : public UiTest {
 protected:
  void SetUp() override {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    std::string error;
    server = DovecotServer::Start({{"alice", "secret"}}, &error);
    ASSERT_NE(server, nullptr) << error;
    app.workingSettings.pop3Port = server->Pop3Port();
    app.workingSettings.imapPort = server->ImapPort();
    app.workingSettings.timeoutMinutes = 1;
    page = std::make_unique<ui::AccountPage>(app);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  }

  // Fills the page, presses the test button and checks the page while the test runs; then
  // waits for its end.
  void RunTest(int kindIndex, const std::string& password, const char* screenshot = nullptr) {
    page->KindBox()->setCurrentIndex(kindIndex);
    page->ServerField()->setText("127.0.0.1");
    page->NameField()->setText("Home");
    page->UserField()->setText("alice");
    page->PasswordField()->setText(QString::fromStdString(password));
    QTest::mouseClick(page->TestButton(), Qt::LeftButton);

    ASSERT_TRUE(page->TestRunning());
    ASSERT_NE(page->Panel(), nullptr);
    EXPECT_TRUE(page->Panel()->isVisible());
    EXPECT_EQ(page->Panel()->Text(), "Testing in progress, Please Wait.");
    EXPECT_EQ(page->Panel()->pos(), QPoint(0, 0));
    EXPECT_FALSE(ControlsEnabled());
    if (screenshot) SaveScreenshot(*page, screenshot);

    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->TestRunning(); }, 20000));
    EXPECT_EQ(page->Panel(), nullptr);
    EXPECT_TRUE(ControlsEnabled());
  }

  bool ControlsEnabled() const {
    return page->KindBox()->isEnabled() && page->ServerField()->isEnabled() &&
           page->UserField()->isEnabled() && page->PasswordField()->isEnabled() &&
           page->NameField()->isEnabled();
  }

  // The last box shown: the page's result box.
  static void ExpectResult(const ModalRecorder& boxes, const std::string& text,
                           QMessageBox::Icon icon) {
    ASSERT_FALSE(boxes.Seen().empty());
    EXPECT_EQ(boxes.Seen().back().text, text);
    EXPECT_EQ(boxes.Seen().back().title, "Falid");
    EXPECT_EQ(boxes.Seen().back().icon, icon);
  }

  std::unique_ptr<DovecotServer> server;
  std::unique_ptr<ui::AccountPage> page;
};

TEST_F(AccountPageDovecotTest, SuccessForBothKinds) {
  ModalRecorder boxes;
  RunTest(ui::AccountPage::kPop3Index, "secret", "testing_panel");
  ExpectResult(boxes, "Account settings have been tested successfully", QMessageBox::Information);
  // An IMAP account is tested with IMAP, on the IMAP port.
  RunTest(ui::AccountPage::kImapIndex, "secret");
  ExpectResult(boxes, "Account settings have been tested successfully", QMessageBox::Information);
  EXPECT_EQ(boxes.Seen().size(), 2u);
  EXPECT_TRUE(server->Messages("alice").empty());  // nothing was read or written
}

TEST_F(AccountPageDovecotTest, WrongPassword) {
  ModalRecorder boxes;
  RunTest(ui::AccountPage::kPop3Index, "wrong");
  // The login's own box first, then the page's.
  ASSERT_EQ(boxes.Seen().size(), 2u);
  EXPECT_EQ(boxes.Seen()[0].title, "Login Faild");
  ExpectResult(boxes, "Incorrect user name or password", QMessageBox::Critical);
  EXPECT_EQ(app.Status(), "Faild due to incorrect user name or password");
}

TEST_F(AccountPageDovecotTest, UnreachableServer) {
  app.workingSettings.pop3Port = ClosedPort();
  ModalRecorder boxes;
  RunTest(ui::AccountPage::kPop3Index, "secret");
  ASSERT_EQ(boxes.Seen().size(), 1u);
  ExpectResult(boxes, "Can't connect to the server at this time, try again later",
               QMessageBox::Critical);
}

TEST_F(AccountPageDovecotTest, ASecondPressDuringATestStartsNothing) {
  ModalRecorder boxes;
  page->KindBox()->setCurrentIndex(ui::AccountPage::kPop3Index);
  page->ServerField()->setText("127.0.0.1");
  page->UserField()->setText("alice");
  page->PasswordField()->setText("secret");
  QTest::mouseClick(page->TestButton(), Qt::LeftButton);
  ui::TestingPanel* first = page->Panel();
  QTest::mouseClick(page->TestButton(), Qt::LeftButton);
  EXPECT_EQ(page->Panel(), first);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->TestRunning(); }, 20000));
  EXPECT_TRUE(page->findChildren<ui::TestingPanel*>().isEmpty());
  EXPECT_EQ(boxes.Seen().size(), 1u);
}

}  // namespace
}  // namespace uitest
