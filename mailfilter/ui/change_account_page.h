// Page 2 of the configuration window, "View or Change existing e-mail account": the
// accounts of the account file; "Change" hands the selected one to the account page.
#pragma once

#include <memory>

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

class QPushButton;
class QTableWidget;
namespace Ui {
class ChangeAccountPage;
}

namespace ui {

class ChangeAccountPage : public ConfigPage {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 14001;
  static constexpr int kFirstHeaderTextId = 14002;

  ChangeAccountPage(store::AppState& app, QWidget* parent = nullptr);
  ~ChangeAccountPage() override;

  QTableWidget* AccountList() const;
  QPushButton* ChangeButton() const;

 protected:
  void OnVisibilityChanged(bool visible) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Change();

  std::unique_ptr<Ui::ChangeAccountPage> ui_;
  store::AppState& app_;
};

}  // namespace ui
