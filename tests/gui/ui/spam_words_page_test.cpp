// The spam word page: rows from spamWordList, "Add", "Delete", "Save List" and the
// classification copy the engine reads.
#include "mailfilter/ui/spam_words_page.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "mailfilter/ui/add_spam_word_dialog.h"
#include "mailfilter/ui/config_window.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

class SpamWordsPageTest : public UiTest {
 protected:
  void Open(std::vector<std::string> words) {
    app.spamWordList = std::move(words);
    window = std::make_unique<ui::ConfigWindow>(app, check);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->ShowNode(ui::ConfigWindow::kSpamWordsPage);
    page = window->SpamWords();
  }
  std::string Cell(int row, int column) const {
    return page->WordList()->item(row, column)->text().toStdString();
  }
  store::SpamTable Spam() {
    std::lock_guard lock(app.spamMutex);
    return app.spam;
  }
  // Answers "Add" by typing into the dialog as the person would.
  static ModalRecorder::Answer Typing(const char* word, const char* value) {
    return [word, value](QDialog& dialog) {
      auto& add = static_cast<ui::AddSpamWordDialog&>(dialog);
      EXPECT_FALSE(add.OkButton()->isEnabled());
      QTest::keyClicks(add.WordField(), word);
      QTest::keyClicks(add.ValueField(), value);
      EXPECT_TRUE(add.OkButton()->isEnabled());
      add.OkButton()->click();
      return add.result();
    };
  }

  std::unique_ptr<ui::ConfigWindow> window;
  ui::SpamWordsPage* page = nullptr;
};

TEST_F(SpamWordsPageTest, ListsEveryEntrySplitAtItsLastMark) {
  Open({"free money>30", "a>b>7", "odd>x12"});
  ASSERT_EQ(page->WordList()->rowCount(), 3);
  EXPECT_EQ(Cell(0, 0), "free money");
  EXPECT_EQ(Cell(0, 1), "30");
  EXPECT_EQ(Cell(1, 0), "a>b");
  EXPECT_EQ(Cell(2, 1), "x12");  // the value text as stored
  store::SpamTable spam = Spam();
  EXPECT_EQ(spam.total, 37);
  EXPECT_EQ(spam.expressions, (std::vector<std::string>{"free money", "a>b", "odd"}));
  EXPECT_EQ(page->WordList()->horizontalHeaderItem(0)->text(), "Spoam Word");
}

TEST_F(SpamWordsPageTest, AddAppendsTheEntryAtOnceButLeavesTheClassificationCopy) {
  Open({"viagra>50"});
  ModalRecorder dialogs(Typing("lottery", "5"));
  QTest::mouseClick(page->AddButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(page->WordList()->rowCount(), 2);
  EXPECT_EQ(Cell(1, 0), "lottery");
  EXPECT_EQ(app.spamWordList, (std::vector<std::string>{"viagra>50", "lottery>5"}));
  EXPECT_EQ(Spam().total, 50);
}

TEST_F(SpamWordsPageTest, CancelledAddChangesNothing) {
  Open({"viagra>50"});
  ModalRecorder dialogs;  // rejects
  QTest::mouseClick(page->AddButton(), Qt::LeftButton);
  EXPECT_EQ(page->WordList()->rowCount(), 1);
  EXPECT_EQ(app.spamWordList.size(), 1u);
}

TEST_F(SpamWordsPageTest, DeleteWithoutSaveListKeepsTheEntryInTheFile) {
  Open({"viagra>50", "casino>20"});
  QTableWidget* list = page->WordList();
  EXPECT_FALSE(page->DeleteButton()->isEnabled());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(0, 0)).center());
  EXPECT_TRUE(page->DeleteButton()->isEnabled());
  QTest::mouseClick(page->DeleteButton(), Qt::LeftButton);
  EXPECT_EQ(list->rowCount(), 1);
  EXPECT_FALSE(page->DeleteButton()->isEnabled());

  QTest::mouseClick(window->CloseButton(), Qt::LeftButton);
  EXPECT_NE(SettingsFile().find("viagra>50"), std::string::npos) << SettingsFile();
}

TEST_F(SpamWordsPageTest, SaveListRebuildsWordsWeightsAndTotalTogether) {
  Open({"viagra>50", "casino>20", "pills>10"});
  QTableWidget* list = page->WordList();
  list->selectRow(1);
  page->DeleteButton()->setEnabled(true);
  QTest::mouseClick(page->DeleteButton(), Qt::LeftButton);
  QTest::mouseClick(page->SaveListButton(), Qt::LeftButton);
  QTest::mouseClick(page->SaveListButton(), Qt::LeftButton);

  EXPECT_EQ(app.spamWordList, (std::vector<std::string>{"viagra>50", "pills>10"}));
  store::SpamTable spam = Spam();
  EXPECT_EQ(spam.total, 60);
  EXPECT_EQ(spam.expressions, (std::vector<std::string>{"viagra", "pills"}));
  EXPECT_EQ(spam.weights, (std::vector<int32_t>{50, 10}));
}

TEST_F(SpamWordsPageTest, AnEmptyValueAddsZero) {
  Open({});
  ModalRecorder dialogs(Typing("win", ""));
  QTest::mouseClick(page->AddButton(), Qt::LeftButton);
  EXPECT_EQ(app.spamWordList, (std::vector<std::string>{"win>0"}));
}

}  // namespace
}  // namespace uitest
