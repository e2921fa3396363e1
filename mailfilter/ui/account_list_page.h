// What the change-account and delete-account pages share: the accounts of the account
// file as a two-column list, refilled and retitled whenever the page is shown, and one
// action button that a click on a row enables. The pages differ in their texts and in
// what the button does.
#pragma once

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

class QPushButton;
class QTableWidget;

namespace ui {

class AccountListPage : public ConfigPage {
  Q_OBJECT

 public:
  ~AccountListPage() override;

  QTableWidget* AccountList() const { return list_; }
  QPushButton* DefaultButton() const override { return action_; }

 protected:
  struct TextIds {
    int first;   // the action button
    int header;  // the two column headers
    int buttonControlId;
  };

  AccountListPage(store::AppState& app, TextIds texts, QWidget* parent);

  // The creation steps, once the page's own template has made its controls.
  void Attach(QTableWidget* list, QPushButton* action);
  QPushButton* ActionButton() const { return action_; }
  // The button's click, with the list as the person left it.
  virtual void OnAction() = 0;

  void OnVisibilityChanged(bool visible) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  store::AppState& app_;

 private:
  TextIds texts_;
  QTableWidget* list_ = nullptr;
  QPushButton* action_ = nullptr;
};

}  // namespace ui
