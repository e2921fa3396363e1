// The filter options page: the new-sender choice, the numbers, the extension list and
// the action buttons.
#include "mailfilter/ui/filter_options_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "mailfilter/store/account_store.h"
#include "mailfilter/ui/config_window.h"
#include "mailfilter/ui/history_window.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

class FilterOptionsPageTest : public UiTest {
 protected:
  void Open() {
    window = std::make_unique<ui::ConfigWindow>(app, check);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->ShowNode(ui::ConfigWindow::kFilterOptionsPage);
    page = window->FilterOptions();
  }
  void AddExtension(const char* text) {
    QTest::keyClicks(page->ExtensionField(), text);
    QTest::mouseClick(page->AddExtensionButton(), Qt::LeftButton);
  }

  std::unique_ptr<ui::ConfigWindow> window;
  ui::FilterOptionsPage* page = nullptr;
};

TEST_F(FilterOptionsPageTest, IgnoreSenderEnablesTheNote) {
  app.workingSettings.newSenderAction = store::kIgnoreSender;
  Open();
  EXPECT_TRUE(page->ActionButton(store::kIgnoreSender)->isChecked());
  EXPECT_TRUE(page->IgnoreNote()->isEnabled());
  QTest::mouseClick(page->ActionButton(store::kAskUser), Qt::LeftButton);
  EXPECT_FALSE(page->IgnoreNote()->isEnabled());
  QTest::mouseClick(page->SaveSettingsButton(), Qt::LeftButton);
  EXPECT_EQ(app.Settings().newSenderAction, store::kAskUser);
}

TEST_F(FilterOptionsPageTest, ExtensionsAreShownAndSavedSorted) {
  Open();
  EXPECT_FALSE(page->AddExtensionButton()->isEnabled());
  AddExtension("scr");
  EXPECT_TRUE(page->ExtensionField()->text().isEmpty());
  EXPECT_FALSE(page->AddExtensionButton()->isEnabled());
  AddExtension("exe");
  AddExtension("Bat");
  QListWidget* list = page->ExtensionList();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "Bat");
  EXPECT_EQ(list->item(1)->text(), "exe");
  EXPECT_TRUE(app.extensionList.empty());  // not before "Save Settings"
  QTest::mouseClick(page->SaveSettingsButton(), Qt::LeftButton);
  EXPECT_EQ(app.extensionList, (std::vector<std::string>{"Bat", "exe", "scr"}));
}

TEST_F(FilterOptionsPageTest, DeleteRemovesEverySelectedExtension) {
  app.extensionList = {"exe", "scr", "pif"};
  Open();
  QListWidget* list = page->ExtensionList();
  list->item(0)->setSelected(true);
  list->item(2)->setSelected(true);
  EXPECT_TRUE(page->DeleteExtensionButton()->isEnabled());
  QTest::mouseClick(page->DeleteExtensionButton(), Qt::LeftButton);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "pif");
  EXPECT_FALSE(page->DeleteExtensionButton()->isEnabled());
}

TEST_F(FilterOptionsPageTest, NumbersReachTheWorkingCopyOnlyOnSave) {
  app.workingSettings.reserved = 9;
  Open();
  EXPECT_EQ(page->SizeField()->text(), "1000");
  page->SizeField()->clear();
  page->LifeTimeField()->setFocus();
  page->LifeTimeField()->selectAll();
  QTest::keyClicks(page->LifeTimeField(), "12");

  window->ShowNode(0);
  window->ShowNode(ui::ConfigWindow::kFilterOptionsPage);
  EXPECT_EQ(page->LifeTimeField()->text(), "12");  // kept on screen
  EXPECT_EQ(app.Settings().mailLifeTimeDays, 5);

  QTest::mouseClick(page->SaveSettingsButton(), Qt::LeftButton);
  EXPECT_EQ(app.Settings().maxAttachmentKB, 0);
  EXPECT_EQ(app.Settings().mailLifeTimeDays, 12);
  EXPECT_EQ(app.Settings().reserved, 0);
}

TEST_F(FilterOptionsPageTest, HistoryDaysStandBesideTheDeletedMailDays) {
  UseEnglish();
  Open();
  EXPECT_EQ(page->HistoryDaysField()->text(), "90");
  const QLabel* label = page->findChild<QLabel*>("historyDaysLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Keep history (days)");
  EXPECT_TRUE(label->isVisible());
  page->HistoryDaysField()->setFocus();
  page->HistoryDaysField()->selectAll();
  QTest::keyClicks(page->HistoryDaysField(), "x0");  // digits only
  EXPECT_EQ(page->HistoryDaysField()->text(), "0");
  SaveScreenshot(*window, "filter_options_history_days");
  EXPECT_EQ(app.Settings().historyDays, 90);
  QTest::mouseClick(page->SaveSettingsButton(), Qt::LeftButton);
  EXPECT_EQ(app.Settings().historyDays, 0);  // keeps everything
}

TEST_F(FilterOptionsPageTest, CheckNowStartsAManualCheck) {
  Open();
  QTest::mouseClick(page->CheckNowButton(), Qt::LeftButton);
  EXPECT_EQ(check.starts, (std::vector<bool>{true}));
}

TEST_F(FilterOptionsPageTest, HistoryReportOpensTheHistoryWindowModally) {
  Open();
  ModalRecorder dialogs;
  QTest::mouseClick(page->HistoryReportButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.Seen().size(), 1u);
  EXPECT_EQ(dialogs.Seen()[0].className, "ui::HistoryWindow");
}

TEST_F(FilterOptionsPageTest, CompactDataFilesDropsTheDeletedLines) {
  store::AccountStore accounts(dir.Path());
  accounts.Append({'P', "old", "old.example.test", "u", "*", -1});
  accounts.Append({'I', "new", "new.example.test", "u", "*", -1});
  accounts.MarkDeleted(accounts.List().at(0).offset);
  Open();
  QTest::mouseClick(page->CompactButton(), Qt::LeftButton);
  std::string file = testsupport::ReadFile(accounts.FilePath());
  EXPECT_EQ(file.find("old.example.test"), std::string::npos) << file;
  EXPECT_NE(file.find("new.example.test"), std::string::npos) << file;
}

}  // namespace
}  // namespace uitest
