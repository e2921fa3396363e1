// Page 8 of the configuration window ("Options"): what to do with a new sender, the
// attachment size limit, the mail life time and the malicious attachment extensions; and
// the four action buttons "Save Settings", "History Report", "Compact Data Files" and
// "Check Now".
#pragma once

#include <memory>

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/check_trigger.h"
#include "mailfilter/ui/config_page.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
namespace Ui {
class FilterOptionsPage;
}

namespace ui {

class HistoryWindow;

class FilterOptionsPage : public ConfigPage {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 11001;
  // The retention of the quarantine's copies (quarantineDays), after the page's block.
  static constexpr int kQuarantineLabelTextId = 11020;
  // The history's retention (historyDays), beside it.
  static constexpr int kHistoryDaysLabelTextId = 11021;

  FilterOptionsPage(store::AppState& app, CheckTrigger& check, QWidget* parent = nullptr);
  ~FilterOptionsPage() override;

  // The radio button of a new-sender action (0-3).
  QRadioButton* ActionButton(int action) const;
  QLabel* IgnoreNote() const;
  QLineEdit* SizeField() const;
  QLineEdit* LifeTimeField() const;
  QLineEdit* QuarantineDaysField() const;
  QLineEdit* HistoryDaysField() const;
  QLineEdit* ExtensionField() const;
  QListWidget* ExtensionList() const;
  QPushButton* AddExtensionButton() const;
  QPushButton* DeleteExtensionButton() const;
  QPushButton* SaveSettingsButton() const;
  QPushButton* HistoryReportButton() const;
  QPushButton* CompactButton() const;
  QPushButton* CheckNowButton() const;
  QPushButton* DefaultButton() const override { return SaveSettingsButton(); }
  HistoryWindow& History() const { return *history_; }

 protected:
  void OnVisibilityChanged(bool visible) override;

 private:
  void ShowValues();
  void ConnectControls();
  void AddExtension();
  void DeleteExtensions();
  void SaveSettings();
  void ShowHistory();
  void CompactDataFiles();
  void UpdateNote();

  std::unique_ptr<Ui::FilterOptionsPage> ui_;
  store::AppState& app_;
  CheckTrigger& check_;
  std::unique_ptr<HistoryWindow> history_;
};

}  // namespace ui
