#include "popupshield/zone_settings_dialog.h"

#include <QComboBox>
#include <QIcon>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "common/qt/control_texts.h"
#include "common/qt/modal.h"
#include "popupshield/core/shield.h"
#include "ui_zone_settings_dialog.h"

namespace shield {
namespace {

constexpr int kFirstTextId = 18000;
constexpr int kOkId = 1;
constexpr int kCancelId = 2;
constexpr int kApplyId = 1004;
constexpr const char* kMissingZonesTextId = "18026";
constexpr const char* kMissingZonesDefault =
    "The browser has not made its zone settings yet: the registry holds no key for %1 (under "
    "HKEY_LOCAL_MACHINE\\%2). These zones can be neither shown nor changed here.";

// The caption, then every control in the order of the language ids 18001 to 18025.
const std::vector<int>& TextControlIds() {
  static const std::vector<int> ids = {8006, 1022, 1015, 1024, 1025, 1026, 1009, 1030, 1031,
                                       1032, 1027, 1033, 1034, 1035, 1028, 1036, 1037, 1038,
                                       1029, 1043, 1044, 1045, 1046, 1,    2,    1004};
  return ids;
}

}  // namespace

ZoneSettingsDialog::ZoneSettingsDialog(Shield& shield, QWidget* parent)
    : QDialog(parent), shield_(shield), ui_(std::make_unique<Ui::ZoneSettingsDialog>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  ui_->zoneList->setIconSize(QSize(16, 16));
  connect(ui_->zoneList, &QComboBox::currentIndexChanged, this,
          &ZoneSettingsDialog::OnZoneSelected);
  for (QRadioButton* radio : findChildren<QRadioButton*>()) {
    connect(radio, &QRadioButton::clicked, this, &ZoneSettingsDialog::OnRadioClicked);
  }
  connect(Button(kOkId), &QAbstractButton::clicked, this, &ZoneSettingsDialog::OnOk);
  connect(Button(kCancelId), &QAbstractButton::clicked, this, &QDialog::reject);
  connect(Button(kApplyId), &QAbstractButton::clicked, this, &ZoneSettingsDialog::OnApply);
}

ZoneSettingsDialog::~ZoneSettingsDialog() = default;

int ZoneSettingsDialog::Run() {
  Open();
  return qtui::RunModal(*this) == QDialog::Accepted ? 1 : 2;
}

void ZoneSettingsDialog::Open() {
  zoneLoadPending_.fill(true);
  FillZoneList();
  ApplyTexts();
  zoneLoadPending_[0] = false;
  LoadZonePolicies(0);
  // Said over the dialog, once its modal loop shows it.
  QTimer::singleShot(0, this, &ZoneSettingsDialog::ReportMissingZones);
}

void ZoneSettingsDialog::ReportMissingZones() {
  std::string missing;
  for (size_t zone = 0; zone < kZones.size(); ++zone) {
    if (shield_.registry.KeyExists(ZoneKey(zone))) continue;
    missing += (missing.empty() ? "" : ", ") + std::string(kZones[zone].text);
  }
  if (missing.empty()) return;
  const std::string text = shield_.Texts().GetText(kMissingZonesTextId, kMissingZonesDefault);
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
      shown += text[++i] == '1' ? missing : kZonesKey;
    } else {
      shown += text[i];
    }
  }
  shield_.messages.Show(windowTitle().toStdString(), shown, MessageIcon::Information);
}

QComboBox* ZoneSettingsDialog::ZoneList() const { return ui_->zoneList; }

QAbstractButton* ZoneSettingsDialog::Button(int controlId) const {
  return qobject_cast<QAbstractButton*>(qtui::FindControl(*this, controlId));
}

void ZoneSettingsDialog::FillZoneList() {
  QSignalBlocker quiet(ui_->zoneList);
  ui_->zoneList->clear();
  for (const ZoneInfo& zone : kZones) {
    const QIcon icon(QStringLiteral(":/popupshield/zone_%1.png").arg(zone.iconId));
    ui_->zoneList->addItem(icon, QString::fromUtf8(zone.text));
  }
  ui_->zoneList->setCurrentIndex(0);
}

void ZoneSettingsDialog::ApplyTexts() {
  qtui::ApplyControlTexts(shield_.Texts(), *this, kFirstTextId, TextControlIds());
}

void ZoneSettingsDialog::LoadZonePolicies(size_t zoneIndex) {
  // Read afresh at every opening: a value missing now is not written back from an
  // earlier opening's record.
  records_[zoneIndex] = ReadZonePolicies(shield_.registry, zoneIndex);
  ShowRecord(zoneIndex);
}

void ZoneSettingsDialog::StoreZonePolicies(size_t zoneIndex) {
  WriteZonePolicies(shield_.registry, zoneIndex, records_[zoneIndex]);
}

// A value no button stands for (or none read) shows no button of its group; the value
// stays in the record until the user picks one.
void ZoneSettingsDialog::ShowRecord(size_t zoneIndex) {
  for (size_t g = 0; g < kPolicyGroups.size(); ++g) {
    const PolicyGroup& group = kPolicyGroups[g];
    const int shown = ButtonForValue(group, records_[zoneIndex][g]);
    for (int c = 0; c < group.choiceCount; ++c) {
      QAbstractButton* button = Button(group.choices[static_cast<size_t>(c)].buttonId);
      // An exclusive button refuses to be turned off, which "none of them" needs.
      button->setAutoExclusive(false);
      button->setChecked(group.choices[static_cast<size_t>(c)].buttonId == shown);
      button->setAutoExclusive(true);
    }
  }
}

void ZoneSettingsDialog::OnZoneSelected(int index) {
  if (index < 0) return;
  const auto zone = static_cast<size_t>(index);
  if (zoneLoadPending_[zone]) {
    zoneLoadPending_[zone] = false;
    LoadZonePolicies(zone);
  } else {
    ShowRecord(zone);
  }
}

void ZoneSettingsDialog::OnRadioClicked() {
  ZonePolicies& record = records_[SelectedZone()];
  for (size_t g = 0; g < kPolicyGroups.size(); ++g) {
    const PolicyGroup& group = kPolicyGroups[g];
    for (int c = 0; c < group.choiceCount; ++c) {
      const PolicyChoice& choice = group.choices[static_cast<size_t>(c)];
      if (Button(choice.buttonId)->isChecked()) {
        record[g] = choice.value;
        break;
      }
    }
  }
}

void ZoneSettingsDialog::OnOk() {
  for (size_t zone = 0; zone < kZones.size(); ++zone) {
    if (!zoneLoadPending_[zone]) StoreZonePolicies(zone);
  }
  accept();
}

void ZoneSettingsDialog::OnApply() { StoreZonePolicies(SelectedZone()); }

size_t ZoneSettingsDialog::SelectedZone() const {
  return static_cast<size_t>(std::max(ui_->zoneList->currentIndex(), 0));
}

}  // namespace shield
