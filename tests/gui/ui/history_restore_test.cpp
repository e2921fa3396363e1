// "Restore" and "Save As" in the "Mail History" window: a deleted message's copy goes
// back into its IMAP inbox (against a real Dovecot) or to a file the user chooses.
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "mailfilter/store/history_store.h"
#include "mailfilter/store/judged_mail_store.h"
#include "mailfilter/store/quarantine_store.h"
#include "mailfilter/ui/credentials_prompt.h"
#include "mailfilter/ui/history_window.h"
#include "tests/gui/ui/ui_fixture.h"
#include "tests/support/dovecot_server.h"

namespace uitest {
namespace {

const char kMessage[] =
    "From: win@spam.example\r\nSubject: prize\r\nDate: Thu, 24 Dec 2026 08:00:00 +0000\r\n"
    "\r\n.You won.\r\n";

store::HistoryRecord Record(const std::string& subject, const std::string& reason) {
  return {"Thu, 24 Dec 2026", "win@spam.example", subject, reason, "text"};
}

class HistoryRestoreTest : public UiTest {
 protected:
  // A deleted record with its copy from a mailbox of kind.
  void AddCopy(char kind, const std::string& subject) {
    store::QuarantineSource source{kind == 'P' ? "Pop box" : "Imap box", kind, "localhost",
                                   "alice"};
    ASSERT_TRUE(store::QuarantineStore(dir.Path())
                    .Save(source, Record(subject, "23004"), kMessage, nullptr));
    app.history.Append(Record(subject, "23004"));
  }
  void Open() {
    store::HistoryStore::Save(app.PathOf(store::HistoryStore::kFileName), app.history);
    window = std::make_unique<ui::HistoryWindow>(app);
    window->chooseSaveFile = [this](QWidget*, const QString& suggested) {
      suggestions.push_back(suggested.toStdString());
      return QString::fromStdString(saveTo);
    };
    window->PrepareOpening();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void ClickRow(int row) {
    QTableView* table = window->Table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(row, 1)).center());
  }

  std::unique_ptr<ui::HistoryWindow> window;
  std::string saveTo;
  std::vector<std::string> suggestions;
};

TEST_F(HistoryRestoreTest, OnlyRowsWithACopyCanBeRestored) {
  app.history.Append(Record("kept", ""));
  AddCopy('I', "with copy");
  app.history.Append(Record("copy gone", "23004"));
  Open();
  ASSERT_EQ(window->RowCount(), 3);
  const std::vector<std::pair<int, bool>> rows = {{0, false}, {1, true}, {2, false}};
  for (auto [row, copy] : rows) {
    ClickRow(row);
    EXPECT_EQ(window->RestoreButton()->isEnabled(), copy) << row;
    EXPECT_EQ(window->SaveAsButton()->isEnabled(), copy) << row;
  }
}

TEST_F(HistoryRestoreTest, PopCopyIsSavedWhereTheUserChooses) {
  AddCopy('P', "pop");
  Open();
  ClickRow(0);
  saveTo = dir.File("chosen.eml");
  ModalRecorder dialogs;
  QTest::mouseClick(window->RestoreButton(), Qt::LeftButton);
  EXPECT_TRUE(dialogs.Seen().empty());
  ASSERT_EQ(suggestions.size(), 1u);
  EXPECT_TRUE(suggestions[0].ends_with("-Pop_box-23004-1.eml")) << suggestions[0];
  EXPECT_EQ(testsupport::ReadFile(saveTo), kMessage);

  // Cancel writes nothing; a folder that is not there is told in a box.
  saveTo.clear();
  QTest::mouseClick(window->SaveAsButton(), Qt::LeftButton);
  EXPECT_TRUE(dialogs.Seen().empty());
  saveTo = dir.File("no/such/folder.eml");
  QTest::mouseClick(window->SaveAsButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_NE(dialogs.Seen()[0].text.find("could not be saved"), std::string::npos);
}

class HistoryRestoreDovecotTest : public HistoryRestoreTest {
 protected:
  void SetUp() override {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    std::string error;
    server = testsupport::DovecotServer::Start({{"alice", "secret"}}, &error);
    ASSERT_TRUE(server) << error;
    app.workingSettings.imapPort = server->ImapPort();
    app.workingSettings.timeoutMinutes = 1;
  }
  // Clicks "Restore" and waits for the box that tells how it went.
  void RestoreAndWait(ModalRecorder& dialogs, size_t boxes) {
    QTest::mouseClick(window->RestoreButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.Seen().size() == boxes; }, 10000));
  }
  std::unique_ptr<testsupport::DovecotServer> server;
};

TEST_F(HistoryRestoreDovecotTest, ImapCopyGoesBackUnseenWithTheSavedPassword) {
  testsupport::WriteFile(dir.File("JOVList.jov"), "I|Imap box|localhost|alice|secret\r\n");
  AddCopy('I', "prize");
  Open();
  ClickRow(0);
  ModalRecorder dialogs;
  RestoreAndWait(dialogs, 1);
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_NE(dialogs.Seen()[0].text.find("back in the inbox"), std::string::npos)
      << dialogs.Seen()[0].text;
  std::vector<std::string> inbox = server->Messages("alice");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_NE(inbox[0].find("Subject: prize"), std::string::npos);
  EXPECT_EQ(server->MessageFlags("alice"), std::vector<std::string>{""});
  EXPECT_TRUE(window->RestoreButton()->isEnabled());
  // Remembered as the person's correction, by the UID the server gave it.
  const std::vector<std::string> remembered = store::JudgedMailStore(dir.Path()).Accounts();
  ASSERT_EQ(remembered.size(), 1u);
  EXPECT_EQ(remembered[0].rfind("imap:alice@localhost", 0), 0u) << remembered[0];

  // A second click appends nothing, and says so.
  QTest::mouseClick(window->RestoreButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.Seen().size(), 2u);
  EXPECT_NE(dialogs.Seen()[1].text.find("put back before; nothing was appended"), std::string::npos)
      << dialogs.Seen()[1].text;
  EXPECT_EQ(server->Messages("alice").size(), 1u);
  SaveScreenshot(*window, "history-restored-twice");
}

TEST_F(HistoryRestoreDovecotTest, WithoutASavedPasswordThePromptAsks) {
  testsupport::WriteFile(dir.File("JOVList.jov"), "I|Imap box|localhost|alice|*\r\n");
  AddCopy('I', "prize");
  Open();
  ClickRow(0);
  std::string password = "wrong";
  ModalRecorder dialogs([&password](QDialog& dialog) {
    auto* prompt = qobject_cast<ui::CredentialsPrompt*>(&dialog);
    if (!prompt) return int(QDialog::Accepted);
    prompt->PasswordEdit()->setText(QString::fromStdString(password));
    prompt->accept();
    return prompt->result();
  });
  RestoreAndWait(dialogs, 2);  // the prompt, then the refusal
  ASSERT_EQ(dialogs.Seen().size(), 2u);
  EXPECT_EQ(dialogs.Seen()[0].title, "Imap box");
  EXPECT_NE(dialogs.Seen()[1].text.find("could not be put back"), std::string::npos);
  EXPECT_TRUE(server->Messages("alice").empty());

  password = "secret";
  RestoreAndWait(dialogs, 4);
  EXPECT_EQ(server->Messages("alice").size(), 1u);
}

}  // namespace
}  // namespace uitest
