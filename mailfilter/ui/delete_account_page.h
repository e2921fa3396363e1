// Page 3 of the configuration window, "Delete account": the accounts of the account file;
// "Delete Account" marks every selected one deleted, without a question.
#pragma once

#include <memory>

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

class QPushButton;
class QTableWidget;
namespace Ui {
class DeleteAccountPage;
}

namespace ui {

class DeleteAccountPage : public ConfigPage {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 6001;
  static constexpr int kFirstHeaderTextId = 6002;

  DeleteAccountPage(store::AppState& app, QWidget* parent = nullptr);
  ~DeleteAccountPage() override;

  QTableWidget* AccountList() const;
  QPushButton* DeleteButton() const;

 protected:
  void OnVisibilityChanged(bool visible) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DeleteSelected();

  std::unique_ptr<Ui::DeleteAccountPage> ui_;
  store::AppState& app_;
};

}  // namespace ui
