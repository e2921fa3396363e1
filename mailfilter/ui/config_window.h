// The configuration window: the settings tree on the left, one of nine pages on the
// right, and "Close". It is made hidden at start-up and lives until the program ends;
// "Close" only hides it and writes the settings. It also owns the check cycle's timers.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/check_trigger.h"
#include "mailfilter/ui/qt_timer_control.h"

class QPushButton;
class QTreeWidgetItem;
namespace Ui {
class ConfigWindow;
}

namespace ui {

class ConnectionPage;
class FilterOptionsPage;
class HelpPage;
class SettingsTree;
class SpamWordsPage;

class ConfigWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPageCount = 9;
  static constexpr int kFirstTextId = 9000;
  static constexpr int kCloseButtonId = 1;

  // Page indices, which are also the node codes of the nodes that show them.
  enum PageIndex {
    kHelpPage = 0,
    kAccountPage = 1,
    kChangeAccountPage = 2,
    kDeleteAccountPage = 3,
    kConnectionPage = 4,
    kSpamWordsPage = 5,
    kFriendsPage = 6,
    kBlockedPage = 7,
    kFilterOptionsPage = 8,
  };

  ConfigWindow(store::AppState& app, CheckTrigger& check, QWidget* parent = nullptr);
  ~ConfigWindow() override;

  // Hides the current page and shows the page of a node code, or HelpPage with the help
  // text of a topic node.
  void ShowNode(int nodeCode);
  int CurrentPage() const { return currentPage_; }
  // For a page that hands over to another one (the change-account page).
  void SetCurrentPage(int index) { currentPage_ = index; }

  QWidget* Page(int index) const { return pages_.at(index); }
  HelpPage* Help() const;
  ConnectionPage* Connection() const;
  SpamWordsPage* SpamWords() const;
  FilterOptionsPage* FilterOptions() const;
  SettingsTree* Tree() const;
  QPushButton* CloseButton() const;
  QtTimerControl& Timers() { return timers_; }

  // Esc: the window stays open and unchanged.
  void reject() override {}

 protected:
  void showEvent(QShowEvent* event) override;
  // The close box: what "Close" does (hide, write the settings).
  void closeEvent(QCloseEvent* event) override;
  // Enter presses the shown page's default button (a button with the focus presses
  // itself), else the window's "Close".
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreatePages();
  void ConnectTree();
  void SetLevel(QTreeWidgetItem* item);
  void Close();

  std::unique_ptr<Ui::ConfigWindow> ui_;
  store::AppState& app_;
  CheckTrigger& check_;
  QtTimerControl timers_;
  std::array<QWidget*, kPageCount> pages_{};
  int currentPage_ = -1;
};

}  // namespace ui
