// Page 3 of the configuration window, "Delete account": the accounts of the account file;
// "Delete Account" marks every selected one deleted, without a question.
#pragma once

#include <memory>

#include "mailfilter/ui/account_list_page.h"

namespace Ui {
class DeleteAccountPage;
}

namespace ui {

class DeleteAccountPage : public AccountListPage {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 6001;
  static constexpr int kFirstHeaderTextId = 6002;

  DeleteAccountPage(store::AppState& app, QWidget* parent = nullptr);
  ~DeleteAccountPage() override;

  QPushButton* DeleteButton() const { return ActionButton(); }

 protected:
  void OnAction() override;

 private:
  std::unique_ptr<Ui::DeleteAccountPage> ui_;
};

}  // namespace ui
