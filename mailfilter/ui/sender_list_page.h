// What the friend list and blocked list pages share: the live rules of one sender list
// file as a one-column list, "Add" through the "Add Sender" dialog, and "Delete" of the
// selected rules. The pages differ in their file, their texts and the in-place edit of the
// blocked list.
#pragma once

#include <memory>
#include <string>

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

class QPushButton;
class QTableWidget;
class QWidget;

namespace ui {

class AddSenderDialog;

class SenderListPage : public ConfigPage {
  Q_OBJECT

 public:
  ~SenderListPage() override;

  QTableWidget* RuleList() const { return controls_.list; }
  QPushButton* AddButton() const { return controls_.add; }
  QPushButton* DeleteButton() const { return controls_.remove; }
  QPushButton* DefaultButton() const override { return controls_.add; }
  AddSenderDialog& AddDialog() const { return *addDialog_; }
  // The row under the last click or right-click in the list, -1 when it hit no row.
  int RememberedRow() const { return rememberedRow_; }

 protected:
  struct TextIds {
    int first;                  // frame, "Add", "Delete"
    int header;                 // the column header
    const char* headerDefault;  // its default
  };
  struct Controls {
    QWidget* frame;
    QTableWidget* list;
    QPushButton* add;
    QPushButton* remove;
  };

  SenderListPage(store::AppState& app, std::string fileName, TextIds texts, QWidget* parent);

  // The creation steps, once the page's own template has made its controls.
  void Attach(Controls controls, const QString& firstHeader);
  // A right-click on a row (row >= 0); the blocked list edits it in place.
  virtual void OnRightClick(int) {}

  void OnVisibilityChanged(bool visible) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  store::AppState& app_;

 private:
  void Add();
  void DeleteSelected();

  std::string fileName_;
  TextIds texts_;
  Controls controls_{};
  std::unique_ptr<AddSenderDialog> addDialog_;
  int rememberedRow_ = -1;
};

}  // namespace ui
