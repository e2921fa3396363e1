#include "tests/gui/ui/pages_fixture.h"

#include <QTest>

#include "mailfilter/ui/control_texts.h"

namespace uitest {

ui::ConfigWindow& PagesTest::OpenWindow() {
  window_ = std::make_unique<ui::ConfigWindow>(app, check);
  window_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  window_->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  return *window_;
}

void ClickRow(QTableWidget& list, int row, Qt::KeyboardModifiers modifiers,
              Qt::MouseButton button) {
  QPoint at = list.visualItemRect(list.item(row, 0)).center();
  QTest::mouseClick(list.viewport(), button, modifiers, at);
}

std::vector<std::string> ColumnTexts(const QTableWidget& list, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < list.rowCount(); ++row) {
    texts.push_back(ui::FromQt(list.item(row, column)->text()));
  }
  return texts;
}

}  // namespace uitest
