// The "Mail History" window across openings: each opening starts as the window's
// template does, whatever the previous opening left behind.
#include <QDateTimeEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "mailfilter/store/history_store.h"
#include "mailfilter/ui/history_rows.h"
#include "mailfilter/ui/history_window.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

class HistoryReopeningTest : public UiTest {};

// A record dated after today is hidden by the opening's "Before" today, so the next
// opening shows no row even though the previous one, in "After", showed it.
TEST_F(HistoryReopeningTest, ClearHistoryIsDisabledUntilARowOfThisOpeningIsShown) {
  app.history.Append({"Fri, 01 Jan 2100", "a@example.test", "From the future", "", "text"});
  store::HistoryStore::Save(app.PathOf(store::HistoryStore::kFileName), app.history);
  ui::HistoryWindow window(app);
  window.PrepareOpening();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.RowCount(), 0);
  EXPECT_FALSE(window.ClearHistoryButton()->isEnabled());

  QTest::mouseClick(window.ModeButton(ui::DateFilterMode::After), Qt::LeftButton);
  window.FirstDate()->setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
  ASSERT_EQ(window.RowCount(), 1);
  EXPECT_TRUE(window.ClearHistoryButton()->isEnabled());
  window.hide();

  window.PrepareOpening();
  window.show();
  EXPECT_EQ(window.RowCount(), 0);
  EXPECT_FALSE(window.ClearHistoryButton()->isEnabled());
}

}  // namespace
}  // namespace uitest
