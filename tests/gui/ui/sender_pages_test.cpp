// The friend and blocked list pages: rows from the files, "Add" through the "Add Sender"
// dialog, multi-row "Delete", and the in-place edit of the blocked list.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "mailfilter/store/sender_list_store.h"
#include "mailfilter/ui/add_sender_dialog.h"
#include "mailfilter/ui/blocked_page.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/friends_page.h"
#include "mailfilter/ui/sender_entry_edit.h"
#include "mailfilter/ui/settings_tree.h"
#include "tests/gui/ui/pages_fixture.h"

namespace uitest {
namespace {

using Window = ui::ConfigWindow;
using store::SenderList;
constexpr const char* kFriends = "Friend List.jov";
constexpr const char* kBlocked = "Blocked List.jov";

// Fills the "Add Sender" dialog and presses OK; every other dialog is answered with
// Rejected.
ModalRecorder::Answer AddSender(std::string name, std::string domain) {
  return [name, domain](QDialog& dialog) -> int {
    auto* add = qobject_cast<ui::AddSenderDialog*>(&dialog);
    if (add == nullptr) return QDialog::Rejected;
    add->SenderField()->setText(QString::fromStdString(name));
    add->DomainField()->setText(QString::fromStdString(domain));
    add->setResult(QDialog::Rejected);
    add->accept();
    return add->result();
  };
}

class SenderPagesTest : public PagesTest {
 protected:
  ui::FriendsPage& Friends() { return PageAt<ui::FriendsPage>(Window::kFriendsPage); }
  ui::BlockedPage& Blocked() { return PageAt<ui::BlockedPage>(Window::kBlockedPage); }

  // Edits row 0 of the blocked list in place: right-click, type, then Return or Esc.
  void EditFirstRow(const std::string& text, Qt::Key end = Qt::Key_Return) {
    QTableWidget& list = *Blocked().RuleList();
    ClickRow(list, 0, {}, Qt::RightButton);
    auto* editor = list.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QString::fromStdString(text));
    QTest::keyClick(editor, end);
    // The view closes the editor on a queued call, and the page judges the text on
    // another one.
    for (int hop = 0; hop < 3; ++hop) QCoreApplication::processEvents();
  }
};

TEST_F(SenderPagesTest, RowsComeFromTheFileAndFeedTheRulesOnce) {
  WriteDataFile(kFriends, "   joe@example.com\r\n|*|old@example.com\r\n   *@friends.org\r\n");
  OpenWindow();
  ShowPage(Window::kFriendsPage);
  EXPECT_EQ(ColumnTexts(*Friends().RuleList()),
            (std::vector<std::string>{"{joe} @example.com", "{*} @friends.org"}));
  // Showing and hiding the page again and again adds nothing to the in-memory lists.
  ShowPage(Window::kBlockedPage);
  ShowPage(Window::kFriendsPage);
  EXPECT_EQ(app.senders.Addresses(SenderList::Friends),
            std::vector<std::string>{"joe@example.com"});
  EXPECT_EQ(app.senders.Domains(SenderList::Friends), std::vector<std::string>{"friends.org"});
  EXPECT_TRUE(app.senders.Addresses(SenderList::Blocked).empty());

  // A rule the engine adds meanwhile shows at the next showing.
  store::SenderListStore(dir.Path()).Append(kFriends, "ann", "example.net", app.senders);
  ShowPage(Window::kBlockedPage);
  ShowPage(Window::kFriendsPage);
  EXPECT_EQ(ColumnTexts(*Friends().RuleList()).back(), "{ann} @example.net");
}

TEST_F(SenderPagesTest, AddAppendsTheRuleAndItsRow) {
  OpenWindow();
  ShowPage(Window::kFriendsPage);
  {
    ModalRecorder answers(AddSender("", "example.com"));
    QTest::mouseClick(Friends().AddButton(), Qt::LeftButton);
  }
  {
    ModalRecorder answers(AddSender("joe", "mail.example.org"));
    QTest::mouseClick(Friends().AddButton(), Qt::LeftButton);
  }
  {
    ModalRecorder cancel;  // Cancel changes nothing
    QTest::mouseClick(Friends().AddButton(), Qt::LeftButton);
    EXPECT_EQ(cancel.Seen().size(), 1u);
  }
  EXPECT_EQ(ColumnTexts(*Friends().RuleList()),
            (std::vector<std::string>{"{*} @example.com", "{joe} @mail.example.org"}));
  EXPECT_EQ(DataFile(kFriends), "   *@example.com\r\n   joe@mail.example.org\r\n");
  EXPECT_EQ(app.senders.Domains(SenderList::Friends), std::vector<std::string>{"example.com"});
  EXPECT_EQ(app.senders.Addresses(SenderList::Friends),
            std::vector<std::string>{"joe@mail.example.org"});

  // The blocked page writes its own file and feeds the blocked lists.
  ShowPage(Window::kBlockedPage);
  ModalRecorder answers(AddSender("spam", "example.biz"));
  QTest::mouseClick(Blocked().AddButton(), Qt::LeftButton);
  EXPECT_EQ(DataFile(kBlocked), "   spam@example.biz\r\n");
  EXPECT_EQ(app.senders.Addresses(SenderList::Blocked),
            std::vector<std::string>{"spam@example.biz"});
}

// A line break would split the record; the dialog's filter takes it out before the rule
// is written (the store's own refusal of one is in the store tests).
TEST_F(SenderPagesTest, ALineBreakNeverReachesTheFile) {
  OpenWindow();
  ShowPage(Window::kFriendsPage);
  ModalRecorder answers(AddSender("jo\nhn", "example.com"));
  QTest::mouseClick(Friends().AddButton(), Qt::LeftButton);
  EXPECT_EQ(Friends().RuleList()->rowCount(), 1);
  EXPECT_EQ(DataFile(kFriends), "   john@example.com\r\n");
}

TEST_F(SenderPagesTest, DeleteMarksEverySelectedRuleWithoutAQuestion) {
  WriteDataFile(kBlocked, "   a@x.com\r\n   b@x.com\r\n   *@y.com\r\n");
  OpenWindow();
  ShowPage(Window::kBlockedPage);
  QTableWidget& list = *Blocked().RuleList();
  ClickRow(list, 0);
  ClickRow(list, 2, Qt::ControlModifier);
  EXPECT_TRUE(Blocked().DeleteButton()->isEnabled());
  ModalRecorder boxes;
  QTest::mouseClick(Blocked().DeleteButton(), Qt::LeftButton);
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(ColumnTexts(list), std::vector<std::string>{"{b} @x.com"});
  EXPECT_FALSE(Blocked().DeleteButton()->isEnabled());
  EXPECT_EQ(DataFile(kBlocked), "|*|a@x.com\r\n   b@x.com\r\n|*|*@y.com\r\n");
  ShowPage(Window::kFriendsPage);
  ShowPage(Window::kBlockedPage);
  EXPECT_EQ(ColumnTexts(list), std::vector<std::string>{"{b} @x.com"});
}

TEST_F(SenderPagesTest, ClicksRememberTheRowAndOnlyTheBlockedListEditsInPlace) {
  WriteDataFile(kFriends, "   a@x.com\r\n");
  OpenWindow();
  ShowPage(Window::kFriendsPage);
  QTableWidget& list = *Friends().RuleList();
  ClickRow(list, 0, {}, Qt::RightButton);
  EXPECT_EQ(Friends().RememberedRow(), 0);
  EXPECT_EQ(list.viewport()->findChild<QLineEdit*>(), nullptr);
  EXPECT_FALSE(Friends().DeleteButton()->isEnabled());  // a right-click is no click
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                    list.viewport()->rect().bottomLeft() + QPoint(5, -5));
  EXPECT_EQ(Friends().RememberedRow(), -1);
}

struct InPlaceCase {
  const char* typed;
  const char* shown;       // the row afterwards
  const char* boxCaption;  // nullptr: no message
};

TEST_F(SenderPagesTest, InPlaceEditIsCheckedRepairedAndNeverWritten) {
  const std::string file = "   spam@example.com\r\n";
  WriteDataFile(kBlocked, file);
  OpenWindow();
  ShowPage(Window::kBlockedPage);
  const InPlaceCase cases[] = {
      {"spam.example.com", "{spam} @example.com", "Invalid name"},
      {"{spam} @example", "{spam} @example.com", "Invalid domain name"},
      {"{spam} example.com", "{spam} @example.com", nullptr},
      {"spam} @example.com", "{spam} @example.com", nullptr},
      {"{spam @example.com", "{spam} @example.com", nullptr},
      {"{eggs} @example.org", "{eggs} @example.org", nullptr},
  };
  for (const InPlaceCase& c : cases) {
    Blocked().RuleList()->item(0, 0)->setText("{spam} @example.com");
    ModalRecorder boxes;
    EditFirstRow(c.typed);
    EXPECT_EQ(ui::FromQt(Blocked().RuleList()->item(0, 0)->text()), c.shown) << c.typed;
    if (c.boxCaption == nullptr) {
      EXPECT_TRUE(boxes.Seen().empty()) << c.typed;
      continue;
    }
    ASSERT_EQ(boxes.Seen().size(), 1u) << c.typed;
    EXPECT_EQ(boxes.Seen()[0].text, "This is not a valid email");
    EXPECT_EQ(boxes.Seen()[0].title, c.boxCaption);
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
  }

  // A cancelled edit counts like a confirmed one.
  EditFirstRow("{ham} @example.net", Qt::Key_Escape);
  EXPECT_EQ(Blocked().RuleList()->item(0, 0)->text(), "{ham} @example.net");

  // Only the screen changed: the file, the rules and, at the next showing, the row are as
  // they were.
  EXPECT_EQ(DataFile(kBlocked), file);
  EXPECT_EQ(app.senders.Addresses(SenderList::Blocked),
            std::vector<std::string>{"spam@example.com"});
  ShowPage(Window::kFriendsPage);
  ShowPage(Window::kBlockedPage);
  EXPECT_EQ(Blocked().RuleList()->item(0, 0)->text(), "{spam} @example.com");
}

// The repair at the ends of the text, where the character before the "@" or after the "}"
// is missing.
TEST(EntryEditTest, RepairsAtTheEndsOfTheText) {
  const std::pair<const char*, const char*> cases[] = {
      {"@x.com", "}{@x.com"},
      {"{a.b}", "{a.b}@"},
      {"{a} x.com", "{a} @x.com"},
      {"a @x.com", "{a} @x.com"},
  };
  for (const auto& [typed, repaired] : cases) {
    ui::EntryEdit edit = ui::CheckEntryEdit(QString::fromLatin1(typed));
    EXPECT_EQ(edit.verdict, ui::EntryEditVerdict::Repaired) << typed;
    EXPECT_EQ(edit.text, QString::fromLatin1(repaired)) << typed;
  }
}

TEST_F(SenderPagesTest, TextsAndHeaders) {
  OpenWindow();
  // Before the first showing the friend list's header is the template's.
  EXPECT_EQ(Friends().RuleList()->horizontalHeaderItem(0)->text(), "Friends List");
  ShowPage(Window::kFriendsPage);
  EXPECT_EQ(Friends().RuleList()->horizontalHeaderItem(0)->text(), "Friend List");
  UseLanguage("Test", "4001=Junk*Senders\r\n4003=Remove\r\n4004=Senders\r\n7002=New\r\n");
  ShowPage(Window::kBlockedPage);
  EXPECT_EQ(Blocked().DeleteButton()->text(), "Remove");
  EXPECT_EQ(Blocked().AddButton()->text(), "Add");
  EXPECT_EQ(Blocked().RuleList()->horizontalHeaderItem(0)->text(), "Senders");
  ShowPage(Window::kFriendsPage);
  EXPECT_EQ(Friends().AddButton()->text(), "New");
  // The single column fills the list.
  QTableWidget& list = *Friends().RuleList();
  EXPECT_GE(list.columnWidth(0), list.viewport()->width() - 2);
}

TEST_F(SenderPagesTest, Screenshots) {
  WriteDataFile(kFriends, "   joe@example.com\r\n   *@friends.org\r\n");
  WriteDataFile(kBlocked, "   spam@example.biz\r\n   *@junk.example\r\n");
  OpenWindow();
  ShowPage(Window::kFriendsPage);
  SaveScreenshot(Friends(), "friends_page");
  ShowPage(Window::kBlockedPage);
  SaveScreenshot(Blocked(), "blocked_page");
}

// An address longer than the list is wide ends in an ellipsis instead of being cut off,
// and its tooltip holds it whole; a tree label the tree cuts has its tooltip too.
TEST_F(SenderPagesTest, LongEntriesEndInAnEllipsisAndShowWholeInTheirTooltip) {
  const std::string address =
      "a-very-long-sender-name-that-never-fits@mail.a-very-long-domain-name.example.com";
  WriteDataFile(kFriends, "   " + address + "\r\n");
  OpenWindow();
  ShowPage(Window::kFriendsPage);
  QTableWidget& list = *Friends().RuleList();
  ASSERT_EQ(list.rowCount(), 1);
  const QString shown = list.item(0, 0)->text();
  ASSERT_GT(list.fontMetrics().horizontalAdvance(shown), list.columnWidth(0));
  EXPECT_FALSE(list.wordWrap()) << "word wrap cuts an unbreakable address without an ellipsis";
  EXPECT_EQ(list.textElideMode(), Qt::ElideRight);
  EXPECT_EQ(list.item(0, 0)->toolTip(), shown);
  SaveScreenshot(Friends(), "friends_page_long_entry");
  for (int i = 0; i < ui::SettingsTree::kNodeCount; ++i) {
    QTreeWidgetItem* node = window_->Tree()->Node(i);
    EXPECT_EQ(node->toolTip(0), node->text(0)) << i;
  }
}

}  // namespace
}  // namespace uitest
