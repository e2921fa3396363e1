// Page 4 of the configuration window ("Conntection Settings"): the two server ports, the
// connection security, the connection time-out and the check interval of the working
// settings copy (template 106).
#pragma once

#include <memory>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

class QComboBox;
class QLineEdit;
class QPushButton;
namespace Ui {
class ConnectionPage;
}

namespace ui {

class ConnectionPage : public ConfigPage {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 5001;
  // The connection security's label and its three choices continue the page's block.
  static constexpr int kSecurityLabelTextId = 5011;
  static constexpr int kFirstSecurityChoiceTextId = 5012;
  static constexpr int kMinimumIntervalTextId = 17019;
  static constexpr int kMaximumTimeoutTextId = 17020;

  ConnectionPage(store::AppState& app, QWidget* parent = nullptr);
  ~ConnectionPage() override;

  QLineEdit* Pop3PortField() const;
  QLineEdit* ImapPortField() const;
  QLineEdit* PortFieldOf(const engine::Protocol& protocol) const;
  QLineEdit* TimeoutField() const;
  QLineEdit* IntervalField() const;
  QComboBox* SecurityChoice() const;
  QPushButton* StoreDefaultsButton() const;
  QPushButton* SaveSettingsButton() const;

 protected:
  void OnVisibilityChanged(bool visible) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowValues(const store::FilterSettings& settings);
  void StoreDefaults();
  void SaveSettings();
  void OnSecurityChosen(int index);
  void CheckLimit(QLineEdit* field);
  void ApplyTexts();

  std::unique_ptr<Ui::ConnectionPage> ui_;
  store::AppState& app_;
  bool warning_ = false;  // a limit warning is being shown: its own focus moves are no edits
};

}  // namespace ui
