// The "Add Sender" dialog: its domain check and message, the "*" for an empty sender
// name, the field filters and its texts.
#include "mailfilter/ui/add_sender_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "mailfilter/ui/control_texts.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

class AddSenderDialogTest : public UiTest {
 protected:
  // Fills the fields and presses OK as the dialog's own button would.
  bool PressOk(const std::string& name, const std::string& domain) {
    dialog.SenderField()->setText(QString::fromStdString(name));
    dialog.DomainField()->setText(QString::fromStdString(domain));
    dialog.setResult(QDialog::Rejected);
    dialog.accept();
    return dialog.result() == QDialog::Accepted;
  }

  ui::AddSenderDialog dialog{app.texts};
};

struct DomainCase {
  const char* domain;
  bool accepted;
};

TEST_F(AddSenderDialogTest, DomainNeedsAFirstDotBetweenOtherCharacters) {
  const DomainCase cases[] = {
      {"example.com", true}, {"mail.example.com", true}, {"example.com.", true}, {"a.b", true},
      {"example", false},    {".example.com", false},    {"example.", false},    {"", false},
      {".", false},
  };
  for (const DomainCase& c : cases) {
    ModalRecorder boxes;
    EXPECT_EQ(PressOk("joe", c.domain), c.accepted) << c.domain;
    if (c.accepted) {
      EXPECT_TRUE(boxes.Seen().empty()) << c.domain;
      EXPECT_EQ(dialog.Domain(), c.domain);
      continue;
    }
    // Refused: one stop box, and the dialog stays open with what was typed.
    ASSERT_EQ(boxes.Seen().size(), 1u) << c.domain;
    EXPECT_EQ(boxes.Seen()[0].text,
              std::string(c.domain) + " is not a vaild domain name (e.g. example.com)");
    EXPECT_EQ(boxes.Seen()[0].title, "Invalid Domain Name");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(ui::FromQt(dialog.DomainField()->text()), c.domain);
  }
}

TEST_F(AddSenderDialogTest, AnEmptySenderNameIsEverySenderOfTheDomain) {
  ASSERT_TRUE(PressOk("", "example.com"));
  EXPECT_EQ(dialog.SenderName(), "*");
  ASSERT_TRUE(PressOk("joe", "example.com"));
  EXPECT_EQ(dialog.SenderName(), "joe");
  dialog.Clear();
  EXPECT_TRUE(dialog.SenderField()->text().isEmpty());
  EXPECT_TRUE(dialog.DomainField()->text().isEmpty());
}

TEST_F(AddSenderDialogTest, FieldsAreCleanedWhenTheyLoseTheFocus) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  ModalRecorder boxes;
  dialog.SenderField()->setFocus();
  QTest::keyClicks(dialog.SenderField(), "jo hn*_x!");
  dialog.DomainField()->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.SenderField()->text(), "john*_x");
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text.substr(0, 18), "Invalid User Name\n");

  // The domain has no "_", "@" or "*".
  dialog.DomainField()->setFocus();
  QTest::keyClicks(dialog.DomainField(), "ex_am*ple.com");
  dialog.SenderField()->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.DomainField()->text(), "example.com");
  ASSERT_EQ(boxes.Seen().size(), 2u);
  EXPECT_EQ(boxes.Seen()[1].text.substr(0, 20), "Invalid Server Name\n");
  EXPECT_TRUE(dialog.DomainField()->hasFocus());
  EXPECT_EQ(dialog.DomainField()->selectedText(), "example.com");
  dialog.hide();
}

// Return ends the dialog while the domain field still has the focus, so no focus change
// runs its filter: the rule must still be the cleaned text, and the person is told once.
TEST_F(AddSenderDialogTest, ReturnTakesTheCleanedFields) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.SenderField()->setFocus();
  QTest::keyClicks(dialog.SenderField(), "x");
  ModalRecorder boxes;
  dialog.DomainField()->setFocus();
  QTest::keyClicks(dialog.DomainField(), "bad domain!.example");
  QTest::keyClick(dialog.DomainField(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.SenderName(), "x");
  EXPECT_EQ(dialog.Domain(), "baddomain.example");
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text.substr(0, 20), "Invalid Server Name\n");
  dialog.hide();
}

TEST_F(AddSenderDialogTest, TextsFromTheLanguageFileWhenShown) {
  UseLanguage("Test", "2000=Neuer Absender\r\n2001=Name\r\n2005=Abbrechen\r\n");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Neuer Absender");
  EXPECT_EQ(ui::FromQt(static_cast<QLabel*>(ui::FindControl(dialog, 1005))->text()), "Name");
  EXPECT_EQ(ui::FromQt(static_cast<QLabel*>(ui::FindControl(dialog, 1007))->text()), "Domain Name");
  EXPECT_EQ(ui::FromQt(static_cast<QPushButton*>(ui::FindControl(dialog, 2))->text()), "Abbrechen");
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  dialog.hide();
}

TEST_F(AddSenderDialogTest, Screenshot) {
  dialog.SenderField()->setText("joe");
  dialog.DomainField()->setText("example.com");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  SaveScreenshot(dialog, "add_sender_dialog");
  dialog.hide();
}

}  // namespace
}  // namespace uitest
