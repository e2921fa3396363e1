// What the account and sender page tests share: a configuration window over the test's
// install folder, its pages by index, and clicks on list rows as a mouse makes them.
#pragma once

#include <QTableWidget>
#include <memory>
#include <string>

#include "mailfilter/ui/config_window.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {

class PagesTest : public UiTest {
 protected:
  // Makes the window (its pages read the data files now), shows and activates it.
  ui::ConfigWindow& OpenWindow();

  template <class Page>
  Page& PageAt(int index) {
    return *static_cast<Page*>(window_->Page(index));
  }
  // Shows the page of a node code, as a click on its tree node does.
  void ShowPage(int code) { window_->ShowNode(code); }

  std::string DataFile(const std::string& name) const {
    return testsupport::ReadFile(dir.File(name));
  }
  void WriteDataFile(const std::string& name, const std::string& bytes) const {
    testsupport::WriteFile(dir.File(name), bytes);
  }

  std::unique_ptr<ui::ConfigWindow> window_;
};

void ClickRow(QTableWidget& list, int row, Qt::KeyboardModifiers modifiers = {},
              Qt::MouseButton button = Qt::LeftButton);
// The texts of column 0, top to bottom.
std::vector<std::string> ColumnTexts(const QTableWidget& list, int column = 0);

}  // namespace uitest
