// Page 5 of the configuration window ("Spam Words"): the weighted spam expressions of
// spamWordList as a two-column list; "Add", "Delete" and "Save List".
#pragma once

#include <memory>
#include <string>

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

class QPushButton;
class QTableWidget;
namespace Ui {
class SpamWordsPage;
}

namespace ui {

class AddSpamWordDialog;

class SpamWordsPage : public ConfigPage {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 13001;
  static constexpr int kExpressionHeaderTextId = 13005;
  static constexpr int kDegreeHeaderTextId = 13006;

  SpamWordsPage(store::AppState& app, QWidget* parent = nullptr);
  ~SpamWordsPage() override;

  QTableWidget* WordList() const;
  QPushButton* AddButton() const;
  QPushButton* DeleteButton() const;
  QPushButton* SaveListButton() const;
  QPushButton* DefaultButton() const override { return AddButton(); }
  AddSpamWordDialog& AddDialog() const { return *addDialog_; }

 protected:
  void OnVisibilityChanged(bool visible) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AppendRow(const std::string& expression, const std::string& valueText, int32_t value);
  void Add();
  void DeleteSelected();
  void SaveList();

  std::unique_ptr<Ui::SpamWordsPage> ui_;
  store::AppState& app_;
  std::unique_ptr<AddSpamWordDialog> addDialog_;
};

}  // namespace ui
