#include "mailfilter/ui/filter_options_page.h"

#include "mailfilter/store/account_store.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/history_window.h"
#include "mailfilter/ui/long_entries.h"
#include "mailfilter/ui/modal.h"
#include "mailfilter/ui/number_field.h"
#include "ui_filter_options_page.h"

namespace ui {
namespace {

// The extension list shows its entries sorted without regard to case, as a sorted list
// box does.
class ExtensionItem : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  bool operator<(const QListWidgetItem& other) const override {
    return text().compare(other.text(), Qt::CaseInsensitive) < 0;
  }
};

}  // namespace

FilterOptionsPage::FilterOptionsPage(store::AppState& app, CheckTrigger& check, QWidget* parent)
    : ConfigPage(parent),
      ui_(std::make_unique<Ui::FilterOptionsPage>()),
      app_(app),
      check_(check),
      history_(std::make_unique<HistoryWindow>(app, this)) {
  ui_->setupUi(this);
  MakeDigitsOnly(*ui_->sizeEdit);
  MakeDigitsOnly(*ui_->lifeTimeEdit);
  MakeDigitsOnly(*ui_->quarantineEdit);
  MakeDigitsOnly(*ui_->historyDaysEdit);
  ui_->extensionList->setSortingEnabled(true);
  ShowValues();
  ConnectControls();
}

FilterOptionsPage::~FilterOptionsPage() = default;

void FilterOptionsPage::ShowValues() {
  store::FilterSettings settings;
  std::vector<std::string> extensions;
  {
    std::lock_guard lock(app_.settingsMutex);
    settings = app_.workingSettings;
    extensions = app_.extensionList;
  }
  for (const std::string& extension : extensions) {
    ui_->extensionList->addItem(
        WithWholeText(new ExtensionItem(QString::fromStdString(extension))));
  }
  if (QRadioButton* button = ActionButton(settings.newSenderAction)) button->setChecked(true);
  UpdateNote();
  SetFieldValue(*ui_->sizeEdit, settings.maxAttachmentKB);
  SetFieldValue(*ui_->lifeTimeEdit, settings.mailLifeTimeDays);
  SetFieldValue(*ui_->quarantineEdit, settings.quarantineDays);
  SetFieldValue(*ui_->historyDaysEdit, settings.historyDays);
}

void FilterOptionsPage::ConnectControls() {
  for (int action = 0; action < 4; ++action) {
    connect(ActionButton(action), &QRadioButton::clicked, this, &FilterOptionsPage::UpdateNote);
  }
  connect(ui_->extensionEdit, &QLineEdit::textChanged, this,
          [this](const QString& text) { ui_->addExtensionButton->setEnabled(!text.isEmpty()); });
  connect(ui_->addExtensionButton, &QPushButton::clicked, this, &FilterOptionsPage::AddExtension);
  connect(ui_->extensionList, &QListWidget::itemSelectionChanged, this,
          [this] { ui_->deleteExtensionButton->setEnabled(true); });
  connect(ui_->deleteExtensionButton, &QPushButton::clicked, this,
          &FilterOptionsPage::DeleteExtensions);
  connect(ui_->saveSettingsButton, &QPushButton::clicked, this, &FilterOptionsPage::SaveSettings);
  connect(ui_->historyReportButton, &QPushButton::clicked, this, &FilterOptionsPage::ShowHistory);
  connect(ui_->compactButton, &QPushButton::clicked, this, &FilterOptionsPage::CompactDataFiles);
  connect(ui_->checkNowButton, &QPushButton::clicked, this, [this] { check_.StartCheck(true); });
}

QRadioButton* FilterOptionsPage::ActionButton(int action) const {
  switch (action) {
    case store::kAskUser:
      return ui_->askRadio;
    case store::kAddToFriends:
      return ui_->friendRadio;
    case store::kAddToBlocked:
      return ui_->blockedRadio;
    case store::kIgnoreSender:
      return ui_->ignoreRadio;
  }
  return nullptr;
}

QLabel* FilterOptionsPage::IgnoreNote() const { return ui_->ignoreNote; }
QLineEdit* FilterOptionsPage::SizeField() const { return ui_->sizeEdit; }
QLineEdit* FilterOptionsPage::LifeTimeField() const { return ui_->lifeTimeEdit; }
QLineEdit* FilterOptionsPage::QuarantineDaysField() const { return ui_->quarantineEdit; }
QLineEdit* FilterOptionsPage::HistoryDaysField() const { return ui_->historyDaysEdit; }
QLineEdit* FilterOptionsPage::ExtensionField() const { return ui_->extensionEdit; }
QListWidget* FilterOptionsPage::ExtensionList() const { return ui_->extensionList; }
QPushButton* FilterOptionsPage::AddExtensionButton() const { return ui_->addExtensionButton; }
QPushButton* FilterOptionsPage::DeleteExtensionButton() const { return ui_->deleteExtensionButton; }
QPushButton* FilterOptionsPage::SaveSettingsButton() const { return ui_->saveSettingsButton; }
QPushButton* FilterOptionsPage::HistoryReportButton() const { return ui_->historyReportButton; }
QPushButton* FilterOptionsPage::CompactButton() const { return ui_->compactButton; }
QPushButton* FilterOptionsPage::CheckNowButton() const { return ui_->checkNowButton; }

void FilterOptionsPage::UpdateNote() { ui_->ignoreNote->setEnabled(ui_->ignoreRadio->isChecked()); }

void FilterOptionsPage::AddExtension() {
  QString text = ui_->extensionEdit->text();
  ui_->extensionEdit->clear();
  ui_->extensionList->addItem(WithWholeText(new ExtensionItem(text)));
  ui_->addExtensionButton->setEnabled(false);
}

void FilterOptionsPage::DeleteExtensions() {
  QList<QListWidgetItem*> selected = ui_->extensionList->selectedItems();
  while (!selected.isEmpty()) {
    delete selected.first();
    selected = ui_->extensionList->selectedItems();
  }
  ui_->deleteExtensionButton->setEnabled(false);
}

void FilterOptionsPage::SaveSettings() {
  std::vector<std::string> extensions;
  for (int row = 0; row < ui_->extensionList->count(); ++row) {
    extensions.push_back(FromQt(ui_->extensionList->item(row)->text()));
  }
  std::lock_guard lock(app_.settingsMutex);
  store::FilterSettings& working = app_.workingSettings;
  for (int action = 0; action < 4; ++action) {
    if (ActionButton(action)->isChecked()) {
      working.newSenderAction = action;
      break;
    }
  }
  working.reserved = 0;
  working.maxAttachmentKB = FieldValue(*ui_->sizeEdit);
  working.mailLifeTimeDays = FieldValue(*ui_->lifeTimeEdit);
  working.quarantineDays = FieldValue(*ui_->quarantineEdit);
  working.historyDays = FieldValue(*ui_->historyDaysEdit);
  app_.extensionList = std::move(extensions);
}

void FilterOptionsPage::ShowHistory() {
  history_->PrepareOpening();
  RunModal(*history_);
}

void FilterOptionsPage::CompactDataFiles() {
  store::AccountStore(app_.installPath).CompactDataFiles();
}

void FilterOptionsPage::OnVisibilityChanged(bool) {
  ApplyControlTexts(app_.texts, *this, kFirstTextId,
                    {1035, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1046, 1048, 1051, 1052, 1057,
                     1056, 1055, 1054});
  const std::string label = FromQt(ui_->quarantineLabel->text());
  ui_->quarantineLabel->setText(ToQt(app_.texts.GetText(kQuarantineLabelTextId, label)));
  const std::string historyLabel = FromQt(ui_->historyDaysLabel->text());
  ui_->historyDaysLabel->setText(ToQt(app_.texts.GetText(kHistoryDaysLabelTextId, historyLabel)));
}

}  // namespace ui
