// The "Mail History" window over the history file: the rows it reads from the file are
// the rows the whole history gives, records appended while it is open show at the next
// refill, and the "Mail Body" dialog says where the whole message is when the history
// keeps only its start.
#include <QDateTimeEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/quarantine_store.h"
#include "mailfilter/ui/history_rows.h"
#include "mailfilter/ui/history_window.h"
#include "mailfilter/ui/mail_body_dialog.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

constexpr char kMessage[] =
    "From: win@spam.example\r\nSubject: prize\r\nDate: Thu, 24 Dec 2026 08:00:00 +0000\r\n"
    "\r\nYou won.\r\n";

class HistoryFileWindowTest : public UiTest {
 protected:
  HistoryFileWindowTest() { UseEnglish(); }
  std::string Path() const { return app.PathOf(store::HistoryStore::kFileName); }
  void Open() {
    window = std::make_unique<ui::HistoryWindow>(app);
    window->PrepareOpening();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void SetMode(ui::DateFilterMode mode, QDate first, QDate second = {}) {
    QTest::mouseClick(window->ModeButton(mode), Qt::LeftButton);
    window->FirstDate()->setDateTime(QDateTime(first, QTime(0, 0)));
    if (second.isValid()) window->SecondDate()->setDateTime(QDateTime(second, QTime(23, 0)));
  }
  std::vector<std::vector<std::string>> ShownRows() const {
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < window->RowCount(); ++row) {
      std::vector<std::string> cells;
      for (int column = 0; column < ui::HistoryWindow::kColumnCount; ++column)
        cells.push_back(window->CellText(row, column).toStdString());
      rows.push_back(cells);
    }
    return rows;
  }
  // The rows the window showed when it held the whole history: every record of the file
  // that passes the filter, as RowOf makes it.
  std::vector<std::vector<std::string>> RowsOfTheWholeHistory() const {
    const ui::DateFilter filter{window->Mode(),
                                platform::TimePoint(std::chrono::milliseconds(
                                    window->FirstDate()->dateTime().toMSecsSinceEpoch())),
                                platform::TimePoint(std::chrono::milliseconds(
                                    window->SecondDate()->dateTime().toMSecsSinceEpoch()))};
    std::vector<std::vector<std::string>> rows;
    for (const store::HistoryRecord& record : store::HistoryStore::ReadAll(Path(), app.history)) {
      if (!ui::PassesFilter(record, filter)) continue;
      ui::HistoryRow row = ui::RowOf(record, app.texts);
      rows.push_back({row.date, row.from, row.subject, row.status, row.reason});
    }
    return rows;
  }
  std::string ShowMessageOf(int row, std::string* note, const std::string& screenshot) {
    QTableView* table = window->Table();
    table->scrollTo(table->model()->index(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(row, 1)).center());
    std::string shown;
    ModalRecorder dialogs([&](QDialog& dialog) {
      auto& body = static_cast<ui::MailBodyDialog&>(dialog);
      shown = body.BodyField()->toPlainText().toStdString();
      *note = body.NoteLabel()->isHidden() ? "" : body.NoteLabel()->text().toStdString();
      SaveScreenshot(dialog, screenshot);
      return int(QDialog::Accepted);
    });
    QTest::mouseClick(window->ShowMessageButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.Seen().size(), 1u);
    return shown;
  }

  std::unique_ptr<ui::HistoryWindow> window;
};

TEST_F(HistoryFileWindowTest, RowsAreTheRowsOfTheWholeHistory) {
  // Records an earlier version wrote (CR LF in a body, a reason ending in LF, a "|" in a
  // subject, a date that is no date), then records this run saved.
  testsupport::WriteFile(
      Path(),
      "Sun, 15 Feb 2004|a@example.test|first|23006 Mail has exceeded its life time at the "
      "server\n|||-*-*-||line\r\nline >>==<JOVENDMSG>==<<\r\n"
      "Mon, 01 Mar 2004|b@example.test|pipe | in it|23004|||-*-*-||x >>==<JOVENDMSG>==<<\r\n"
      "no date at all|c@example.test|odd|||-*-*-||y >>==<JOVENDMSG>==<<\r\n");
  store::HistoryStore::Load(Path(), app.history);
  for (int day = 10; day < 30; ++day) {
    app.history.Append({"Wed, " + std::to_string(day) + " Mar 2004", "d@example.test",
                        "mail " + std::to_string(day), day % 3 ? "" : "23003", "z"});
  }
  store::HistoryStore::Save(Path(), app.history);
  Open();
  ASSERT_EQ(window->RowCount(), 23);
  EXPECT_EQ(ShownRows(), RowsOfTheWholeHistory());
  EXPECT_EQ(window->CellText(0, 3), "Deleted");
  EXPECT_EQ(window->CellText(1, 2), "pipe | in it");
  EXPECT_TRUE(window->ClearHistoryButton()->isEnabled());
  SaveScreenshot(*window, "history_file_rows");

  const struct {
    ui::DateFilterMode mode;
    QDate first, second;
    int rows;
  } filters[] = {
      {ui::DateFilterMode::After, QDate(2004, 3, 1), {}, 22},
      {ui::DateFilterMode::Before, QDate(2004, 3, 12), {}, 6},
      {ui::DateFilterMode::Between, QDate(2004, 3, 12), QDate(2004, 3, 20), 10},
  };
  for (const auto& f : filters) {
    SCOPED_TRACE(static_cast<int>(f.mode));
    SetMode(f.mode, f.first, f.second);
    EXPECT_EQ(window->RowCount(), f.rows);
    EXPECT_EQ(ShownRows(), RowsOfTheWholeHistory());
  }
}

TEST_F(HistoryFileWindowTest, RecordsSavedWhileOpenShowAtTheNextRefill) {
  app.history.Append({"Mon, 01 Mar 2004", "a@example.test", "before", "", "b"});
  store::HistoryStore::Save(Path(), app.history);
  Open();
  ASSERT_EQ(window->RowCount(), 1);
  app.history.Append({"Tue, 02 Mar 2004", "a@example.test", "while open", "23004", "b"});
  store::HistoryStore::Save(Path(), app.history);
  EXPECT_EQ(window->RowCount(), 1);  // no refresh by itself
  window->Refill();
  ASSERT_EQ(window->RowCount(), 2);
  EXPECT_EQ(window->CellText(1, 2), "while open");
  EXPECT_EQ(ShownRows(), RowsOfTheWholeHistory());
  SaveScreenshot(*window, "history_file_appended");
}

TEST_F(HistoryFileWindowTest, MailBodySaysWhereTheWholeMessageIsWhenCut) {
  std::string longText = "Message-ID: <1@x>\r\n\r\n";
  while (longText.size() < 3 * store::history_format::kBodyCapBytes)
    longText += "Dear winner, you won a prize. ";
  const std::string cut(store::history_format::CapBody(longText));
  const store::HistoryRecord deleted{"Thu, 24 Dec 2026", "win@spam.example", "prize", "23004", cut};
  store::QuarantineSource source{"Imap box", 'I', "localhost", "alice"};
  std::optional<store::QuarantineEntry> copy =
      store::QuarantineStore(dir.Path()).Save(source, deleted, kMessage, nullptr);
  ASSERT_TRUE(copy);
  app.history.Append(deleted);
  app.history.Append({"Thu, 24 Dec 2026", "friend@example.test", "kept", "", cut});
  app.history.Append({"Thu, 24 Dec 2026", "old@spam.example", "no copy", "23004", cut});
  app.history.Append({"Thu, 24 Dec 2026", "friend@example.test", "short", "", "hello\r\nthere"});
  store::HistoryStore::Save(Path(), app.history);
  Open();
  ASSERT_EQ(window->RowCount(), 4);

  std::string note;
  const std::string shown = ShowMessageOf(0, &note, "mail_body_cut_in_quarantine");
  EXPECT_EQ(shown.rfind("Message-ID: \n\nDear winner", 0), 0u);  // the start is shown
  EXPECT_NE(note.find("first 64 KB"), std::string::npos) << note;
  EXPECT_NE(note.find(store::QuarantineStore(dir.Path()).CopyPath(*copy)), std::string::npos)
      << note;

  ShowMessageOf(1, &note, "mail_body_cut_at_server");
  EXPECT_NE(note.find("still at the server"), std::string::npos) << note;
  ShowMessageOf(2, &note, "mail_body_cut_no_copy");
  EXPECT_NE(note.find("no longer has a copy"), std::string::npos) << note;
  EXPECT_EQ(ShowMessageOf(3, &note, "mail_body_whole"), "hello\nthere");
  EXPECT_EQ(note, "");
}

TEST_F(HistoryFileWindowTest, ClearHistoryEmptiesTheTableAndTheFile) {
  app.history.Append({"Mon, 01 Mar 2004", "a@example.test", "one", "", "b"});
  store::HistoryStore::Save(Path(), app.history);
  Open();
  ASSERT_EQ(window->RowCount(), 1);
  QTest::mouseClick(window->ClearHistoryButton(), Qt::LeftButton);
  EXPECT_EQ(window->RowCount(), 0);
  EXPECT_FALSE(testsupport::FileExists(Path()));
  app.history.Append({"Tue, 02 Mar 2004", "a@example.test", "after", "", "b"});
  store::HistoryStore::Save(Path(), app.history);
  window->PrepareOpening();
  ASSERT_EQ(window->RowCount(), 1);
  EXPECT_EQ(window->CellText(0, 2), "after");
  SaveScreenshot(*window, "history_file_after_clear");
}

}  // namespace
}  // namespace uitest
