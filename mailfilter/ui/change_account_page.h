// Page 2 of the configuration window, "View or Change existing e-mail account": the
// accounts of the account file; "Change" hands the selected one to the account page.
#pragma once

#include <memory>

#include "mailfilter/ui/account_list_page.h"

namespace Ui {
class ChangeAccountPage;
}

namespace ui {

class ChangeAccountPage : public AccountListPage {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 14001;
  static constexpr int kFirstHeaderTextId = 14002;

  ChangeAccountPage(store::AppState& app, QWidget* parent = nullptr);
  ~ChangeAccountPage() override;

  QPushButton* ChangeButton() const { return ActionButton(); }

 protected:
  void OnAction() override;

 private:
  std::unique_ptr<Ui::ChangeAccountPage> ui_;
};

}  // namespace ui
