#include "mailfilter/ui/connection_page.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTimer>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/message_box.h"
#include "mailfilter/ui/number_field.h"
#include "ui_connection_page.h"

namespace ui {
namespace {

constexpr int kMinimumInterval = 5;
constexpr int kMaximumTimeout = 3;

const char* const kSecurityChoices[] = {"None", "STARTTLS", "TLS"};

}  // namespace

ConnectionPage::ConnectionPage(store::AppState& app, QWidget* parent)
    : ConfigPage(parent), ui_(std::make_unique<Ui::ConnectionPage>()), app_(app) {
  ui_->setupUi(this);
  for (QLineEdit* field : {Pop3PortField(), ImapPortField(), TimeoutField(), IntervalField()}) {
    MakeDigitsOnly(*field);
  }
  TimeoutField()->installEventFilter(this);
  IntervalField()->installEventFilter(this);
  connect(ui_->storeDefaultsButton, &QPushButton::clicked, this, &ConnectionPage::StoreDefaults);
  connect(ui_->saveSettingsButton, &QPushButton::clicked, this, &ConnectionPage::SaveSettings);
  connect(ui_->securityCombo, &QComboBox::activated, this, &ConnectionPage::OnSecurityChosen);
  ShowValues(app_.Settings());
}

ConnectionPage::~ConnectionPage() = default;

QLineEdit* ConnectionPage::Pop3PortField() const { return ui_->pop3PortEdit; }
QLineEdit* ConnectionPage::ImapPortField() const { return ui_->imapPortEdit; }
QLineEdit* ConnectionPage::TimeoutField() const { return ui_->timeoutEdit; }
QLineEdit* ConnectionPage::IntervalField() const { return ui_->intervalEdit; }
QComboBox* ConnectionPage::SecurityChoice() const { return ui_->securityCombo; }
QPushButton* ConnectionPage::StoreDefaultsButton() const { return ui_->storeDefaultsButton; }
QPushButton* ConnectionPage::SaveSettingsButton() const { return ui_->saveSettingsButton; }

void ConnectionPage::ShowValues(const store::FilterSettings& settings) {
  SetFieldValue(*Pop3PortField(), settings.pop3Port);
  SetFieldValue(*ImapPortField(), settings.imapPort);
  SetFieldValue(*TimeoutField(), settings.timeoutMinutes);
  SetFieldValue(*IntervalField(), settings.checkIntervalMinutes);
  int security = settings.connectionSecurity;
  ui_->securityCombo->setCurrentIndex(
      security >= store::kPlain && security <= store::kTls ? security : store::kPlain);
}

void ConnectionPage::StoreDefaults() {
  store::FilterSettings defaults;
  store::FilterSettings shown;
  {
    std::lock_guard lock(app_.settingsMutex);
    store::FilterSettings& working = app_.workingSettings;
    working.pop3Port = defaults.pop3Port;
    working.imapPort = defaults.imapPort;
    working.timeoutMinutes = defaults.timeoutMinutes;
    working.checkIntervalMinutes = defaults.checkIntervalMinutes;
    // The default ports are the plain ones, so the security goes back to none with them.
    working.connectionSecurity = defaults.connectionSecurity;
    shown = working;
  }
  ShowValues(shown);
}

void ConnectionPage::SaveSettings() {
  std::lock_guard lock(app_.settingsMutex);
  store::FilterSettings& working = app_.workingSettings;
  working.pop3Port = FieldValue(*Pop3PortField());
  working.imapPort = FieldValue(*ImapPortField());
  working.timeoutMinutes = FieldValue(*TimeoutField());
  working.checkIntervalMinutes = FieldValue(*IntervalField());
  working.connectionSecurity = ui_->securityCombo->currentIndex();
}

// The page's port field for protocol: the one that edits its port setting.
QLineEdit* ConnectionPage::PortFieldOf(const engine::Protocol& protocol) const {
  if (protocol.portSetting == &store::FilterSettings::pop3Port) return Pop3PortField();
  if (protocol.portSetting == &store::FilterSettings::imapPort) return ImapPortField();
  return nullptr;
}

void ConnectionPage::OnSecurityChosen(int index) {
  // TLS from the first byte has ports of its own, STARTTLS and none the plain ones. A port
  // is changed only while it holds the other mode's default: a port the user chose stays.
  const bool tls = index == store::kTls;
  for (const engine::Protocol* protocol : engine::Protocols()) {
    QLineEdit* field = PortFieldOf(*protocol);
    if (!field) continue;
    const int from = tls ? protocol->defaultPort : protocol->tlsPort;
    if (FieldValue(*field) == from)
      SetFieldValue(*field, tls ? protocol->tlsPort : protocol->defaultPort);
  }
}

bool ConnectionPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !warning_) {
    auto reason = static_cast<QFocusEvent*>(event)->reason();
    // Leaving the field for another control is an edit; the window losing the keyboard
    // to another program, or a menu opening, is not.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      auto* field = static_cast<QLineEdit*>(watched);
      // The focus already has its new owner here. Another control of the page: after the
      // focus change has finished, since a modal box in the middle of it would fight the
      // focus the user just gave that control. The settings tree or Close: at once, while
      // the page is still shown, since the click goes on to hide it.
      QWidget* next = QApplication::focusWidget();
      if (next && !isAncestorOf(next))
        CheckLimit(field);
      else
        QTimer::singleShot(0, this, [this, field] { CheckLimit(field); });
    }
  }
  return ConfigPage::eventFilter(watched, event);
}

void ConnectionPage::CheckLimit(QLineEdit* field) {
  if (!isVisible()) return;
  const int value = FieldValue(*field);
  int textId = 0;
  std::string text;
  if (field == IntervalField() && value < kMinimumInterval) {
    textId = kMinimumIntervalTextId;
    text = "Minimum value for check interval is 5 minutes";
  } else if (field == TimeoutField() && value > kMaximumTimeout) {
    textId = kMaximumTimeoutTextId;
    text = "Maximum value for server timeout is 3 minutes";
  } else {
    return;
  }
  warning_ = true;
  ShowMessageBox(this, app_.texts.GetText(textId, text), kProgramCaption,
                 engine::MessageIcon::Information);
  field->setFocus(Qt::OtherFocusReason);
  field->selectAll();
  warning_ = false;
}

void ConnectionPage::ApplyTexts() {
  ApplyControlTexts(app_.texts, *this, kFirstTextId,
                    {1005, 1007, 1009, 1011, 1015, 1016, 1017, 1006, 1020, 1036});
  ApplyControlTexts(app_.texts, *this, kSecurityLabelTextId, {1060});
  for (int i = 0; i < 3; ++i) {
    std::string choice = app_.texts.GetText(kFirstSecurityChoiceTextId + i, kSecurityChoices[i]);
    ui_->securityCombo->setItemText(i, ToQt(choice));
  }
}

void ConnectionPage::OnVisibilityChanged(bool visible) {
  ApplyTexts();
  if (visible) ShowValues(app_.Settings());
}

}  // namespace ui
