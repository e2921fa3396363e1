// The "Mail History" window: date filters on known dates, the row texts, the
// bodies without markup and "Clear History".
#include "mailfilter/ui/history_window.h"

#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "mailfilter/store/history_store.h"
#include "mailfilter/ui/history_rows.h"
#include "mailfilter/ui/mail_body_dialog.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

store::HistoryRecord Record(const std::string& date, const std::string& reason = "",
                            const std::string& body = "text") {
  return {date, "someone@example.test", "Subject of " + date, reason, body};
}

platform::TimePoint Local(int year, int month, int day, int hour = 0) {
  QDateTime when(QDate(year, month, day), QTime(hour, 0));
  return platform::TimePoint(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
}

TEST(HistoryFilter, KnownDates) {
  using ui::DateFilterMode;
  struct Case {
    const char* date;
    DateFilterMode mode;
    platform::TimePoint first, second;
    bool shown;
  } cases[] = {
      {"Mon, 01 Mar 2004", DateFilterMode::After, Local(2004, 2, 15, 13), {}, true},
      {"Sun, 15 Feb 2004", DateFilterMode::After, Local(2004, 2, 15, 13), {}, true},
      {"Sat, 14 Feb 2004", DateFilterMode::After, Local(2004, 2, 15, 13), {}, false},
      {"Sun, 15 Feb 2004", DateFilterMode::Before, Local(2004, 2, 15, 13), {}, true},
      {"Mon, 16 Feb 2004", DateFilterMode::Before, Local(2004, 2, 15, 13), {}, false},
      // Between compares times of day: the first day counts only from midnight.
      {"Sun, 15 Feb 2004", DateFilterMode::Between, Local(2004, 2, 15, 0), Local(2004, 3, 1), true},
      {"Sun, 15 Feb 2004", DateFilterMode::Between, Local(2004, 2, 15, 9), Local(2004, 3, 1),
       false},
      {"Tue, 02 Mar 2004", DateFilterMode::Between, Local(2004, 2, 15), Local(2004, 3, 1, 23),
       false},
      // A date that cannot be read passes every filter.
      {"15 Feb 2004 10:0", DateFilterMode::Before, Local(2000, 1, 1), {}, true},
      {"", DateFilterMode::After, Local(2030, 1, 1), {}, true},
  };
  for (const Case& c : cases) {
    ui::DateFilter filter{c.mode, c.first, c.second};
    EXPECT_EQ(ui::PassesFilter(Record(c.date), filter), c.shown)
        << c.date << " mode " << static_cast<int>(c.mode);
  }
}

TEST(HistoryRows, StripTagsRemovesWholeSpansOnly) {
  EXPECT_EQ(ui::StripTags("<html><b>Buy</b> now</html>"), "Buy now");
  EXPECT_EQ(ui::StripTags("a < b and c"), "a < b and c");
  EXPECT_EQ(ui::StripTags("x<y>z<open"), "xz<open");
  EXPECT_EQ(ui::StripTags("3 > 2"), "3 > 2");
}

TEST(HistoryRows, EveryKindOfLineBreakEndsALine) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"a\r\nb", "a\nb"},     {"a\rb", "a\nb"}, {"a\nb", "a\nb"},
      {"a\r\r\nb", "a\n\nb"}, {"a\r", "a\n"},   {"\r\n\r", "\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::DisplayLineBreaks(c.stored), c.shown) << c.stored;
}

class HistoryWindowTest : public UiTest {
 protected:
  void Open(const std::vector<store::HistoryRecord>& records) {
    for (const store::HistoryRecord& record : records) app.history.Append(record);
    store::HistoryStore::Save(app.PathOf(store::HistoryStore::kFileName), app.history);
    window = std::make_unique<ui::HistoryWindow>(app);
    window->PrepareOpening();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  std::vector<std::string> ShownDates() const {
    std::vector<std::string> dates;
    for (int row = 0; row < window->RowCount(); ++row) {
      dates.push_back(window->CellText(row, 0).toStdString());
    }
    return dates;
  }
  std::string Cell(int row, int column) const {
    return window->CellText(row, column).toStdString();
  }

  std::unique_ptr<ui::HistoryWindow> window;
};

TEST_F(HistoryWindowTest, ModesFilterTheRows) {
  Open({Record("Sat, 14 Feb 2004"), Record("Sun, 15 Feb 2004"), Record("Mon, 01 Mar 2004"),
        Record("no date here")});
  // "Before" today shows everything up to today.
  EXPECT_EQ(ShownDates().size(), 4u);
  EXPECT_FALSE(window->SecondDate()->isEnabled());

  QTest::mouseClick(window->ModeButton(ui::DateFilterMode::After), Qt::LeftButton);
  window->FirstDate()->setDateTime(QDateTime(QDate(2004, 2, 15), QTime(13, 0)));
  EXPECT_EQ(ShownDates(),
            (std::vector<std::string>{"Sun, 15 Feb 2004", "Mon, 01 Mar 2004", "no date here"}));

  QTest::mouseClick(window->ModeButton(ui::DateFilterMode::Between), Qt::LeftButton);
  EXPECT_TRUE(window->SecondDate()->isEnabled());
  window->SecondDate()->setDateTime(QDateTime(QDate(2004, 2, 29), QTime(0, 0)));
  EXPECT_EQ(ShownDates(), (std::vector<std::string>{"no date here"}));
  window->FirstDate()->setDateTime(QDateTime(QDate(2004, 2, 14), QTime(0, 0)));
  EXPECT_EQ(ShownDates(),
            (std::vector<std::string>{"Sat, 14 Feb 2004", "Sun, 15 Feb 2004", "no date here"}));
}

TEST_F(HistoryWindowTest, RowsNameTheStatusAndTheReason) {
  UseLanguage("Test", "23004=Sender is not*in the friend list\r\n");
  Open({Record("Sat, 14 Feb 2004"), Record("Sun, 15 Feb 2004", "23004"),
        Record("Mon, 16 Feb 2004", "23007 more text")});
  EXPECT_EQ(Cell(0, 3), "Exist at the server");
  EXPECT_EQ(Cell(0, 4), "");
  EXPECT_EQ(Cell(1, 3), "Deleted");
  EXPECT_EQ(Cell(1, 4), "Sender is notin the friend list");  // first CR and LF removed
  EXPECT_EQ(Cell(2, 3), "Deleted");
  EXPECT_EQ(Cell(2, 4), "");  // the reason texts have no built-in default
}

TEST_F(HistoryWindowTest, ShowMessageShowsTheBodyWithoutMarkup) {
  Open({Record("Sat, 14 Feb 2004", "", "<p>Hello</p>\r\n<b>there</b>")});
  EXPECT_FALSE(window->ShowMessageButton()->isEnabled());
  QTableView* table = window->Table();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualRect(table->model()->index(0, 1)).center());
  EXPECT_TRUE(window->ShowMessageButton()->isEnabled());

  std::string shown;
  ModalRecorder dialogs([&shown](QDialog& dialog) {
    shown = static_cast<ui::MailBodyDialog&>(dialog).BodyField()->toPlainText().toStdString();
    return int(QDialog::Accepted);
  });
  QTest::mouseClick(window->ShowMessageButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(shown, "Hello\nthere");

  // A click on no row disables the button again.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->viewport()->rect().bottomRight() - QPoint(3, 3));
  EXPECT_FALSE(window->ShowMessageButton()->isEnabled());
}

// A record loaded at start-up has a lone CR where the message had a CR LF: the lines must
// not run together ("107 octetsFrom: ...").
TEST_F(HistoryWindowTest, LoadedRecordShowsItsLinesApart) {
  const std::string path = app.PathOf(store::HistoryStore::kFileName);
  store::History written;
  written.Append(Record("Sat, 14 Feb 2004", "", "107 octets\r\nFrom: a@b.example\r\n\r\nhello"));
  ASSERT_TRUE(store::HistoryStore::Save(path, written));
  store::HistoryStore::Load(path, app.history);
  ASSERT_EQ(store::HistoryStore::ReadAll(path, app.history).at(0).body.find("\r\n"),
            std::string::npos);  // as loaded
  Open({});
  QTableView* table = window->Table();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualRect(table->model()->index(0, 1)).center());
  std::string shown;
  ModalRecorder dialogs([&shown](QDialog& dialog) {
    shown = static_cast<ui::MailBodyDialog&>(dialog).BodyField()->toPlainText().toStdString();
    SaveScreenshot(dialog, "mail_body_loaded_record");
    return int(QDialog::Accepted);
  });
  QTest::mouseClick(window->ShowMessageButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(shown, "107 octets\nFrom: a@b.example\n\nhello");
}

// The record keeps the header bytes as they came; the window shows them as a mail program
// would: encoded words decoded, undeclared 8-bit bytes read as Windows-1252.
TEST_F(HistoryWindowTest, SenderSubjectAndBodyAreShownDecoded) {
  // The body is the message's first part as the history keeps it: Latin-1 in base64.
  const store::HistoryRecord record{
      "Sat, 14 Feb 2004", "Ren\xE9 rene@example.test",
      "=?UTF-8?B?R3LDvMOfZSBhdXMgV2llbg==?= \x80 5", "",
      "=_Part_1\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nU2No9m5lIEdy/N9l\r\n"};
  Open({record});
  EXPECT_EQ(Cell(0, 1), "Ren\xC3\xA9 rene@example.test");
  EXPECT_EQ(Cell(0, 2),
            "Gr\xC3\xBC\xC3\x9F"
            "e aus Wien \xE2\x82\xAC 5");
  SaveScreenshot(*window, "history_decoded_rows");
  // Display only: the history still holds the bytes of the message.
  EXPECT_EQ(store::HistoryStore::ReadAll(app.PathOf(store::HistoryStore::kFileName), app.history)
                .at(0)
                .subject,
            record.subject);

  QTableView* table = window->Table();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualRect(table->model()->index(0, 1)).center());
  std::string shown;
  ModalRecorder dialogs([&shown](QDialog& dialog) {
    shown = static_cast<ui::MailBodyDialog&>(dialog).BodyField()->toPlainText().toStdString();
    SaveScreenshot(dialog, "mail_body_decoded");
    return int(QDialog::Accepted);
  });
  QTest::mouseClick(window->ShowMessageButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(shown,
            "=_Part_1\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: "
            "base64\n\nSch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
            "e");
}

TEST_F(HistoryWindowTest, ColumnsOnlyGrow) {
  Open({Record("Sat, 14 Feb 2004")});
  int before = window->Table()->columnWidth(2);
  app.history.Append({"Sun, 15 Feb 2004", "a@b.test", std::string(80, 'W'), "", ""});
  store::HistoryStore::Save(app.PathOf(store::HistoryStore::kFileName), app.history);
  window->Refill();
  int grown = window->Table()->columnWidth(2);
  EXPECT_GT(grown, before);
  store::HistoryStore::Clear(app.PathOf(store::HistoryStore::kFileName), app.history);
  window->Refill();
  EXPECT_EQ(window->Table()->columnWidth(2), grown);
}

TEST_F(HistoryWindowTest, ClearHistoryDeletesTheFile) {
  const std::string path = app.PathOf(store::HistoryStore::kFileName);
  app.history.Append(Record("Sat, 14 Feb 2004", "23004"));
  store::HistoryStore::Save(path, app.history);
  ASSERT_TRUE(testsupport::FileExists(path));
  window = std::make_unique<ui::HistoryWindow>(app);
  window->PrepareOpening();
  window->show();
  EXPECT_TRUE(window->ClearHistoryButton()->isEnabled());

  QTest::mouseClick(window->ClearHistoryButton(), Qt::LeftButton);
  EXPECT_EQ(window->RowCount(), 0);
  EXPECT_FALSE(window->ClearHistoryButton()->isEnabled());
  EXPECT_FALSE(testsupport::FileExists(path));
  EXPECT_EQ(app.history.Size(), 0u);

  window->PrepareOpening();
  EXPECT_EQ(window->RowCount(), 0);
}

}  // namespace
}  // namespace uitest
