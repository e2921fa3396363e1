#include "popupshield/language_settings_dialog.h"

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>

#include "common/qt/control_texts.h"
#include "common/qt/modal.h"
#include "popupshield/core/language_files.h"
#include "popupshield/core/shield.h"
#include "ui_language_settings_dialog.h"

namespace shield {
namespace {

constexpr int kFirstTextId = 19000;
constexpr int kFlagSize = 16;

// 1009, 1027, 1029 and 1019 hold the places of ids 19003 to 19006; this dialog has no
// such controls, so nothing is set for them.
const std::vector<int>& TextControlIds() {
  static const std::vector<int> ids = {8006, 1005, 1015, 1009, 1027, 1029, 1019, 1, 2};
  return ids;
}

// The language's flag, else the default flag, else an empty picture: every entry gets
// an image of its own, so entry n always shows the flag of language n.
QIcon FlagIcon(const std::string& installPath, const std::string& language) {
  QImage image(QString::fromStdString(FlagPath(installPath, language)));
  if (image.isNull()) image.load(QString::fromStdString(DefaultFlagPath(installPath)));
  if (image.isNull()) {
    image = QImage(kFlagSize, kFlagSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
  }
  if (image.size() != QSize(kFlagSize, kFlagSize)) {
    image = image.scaled(kFlagSize, kFlagSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

LanguageSettingsDialog::LanguageSettingsDialog(Shield& shield, QWidget* parent)
    : QDialog(parent), shield_(shield), ui_(std::make_unique<Ui::LanguageSettingsDialog>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  connect(ui_->languageList, &QComboBox::currentIndexChanged, this,
          &LanguageSettingsDialog::OnLanguageSelected);
  connect(Button(1), &QAbstractButton::clicked, this, &LanguageSettingsDialog::OnOk);
  connect(Button(2), &QAbstractButton::clicked, this, &LanguageSettingsDialog::reject);
}

LanguageSettingsDialog::~LanguageSettingsDialog() = default;

int LanguageSettingsDialog::Run() {
  Open();
  return qtui::RunModal(*this) == QDialog::Accepted ? 1 : 2;
}

void LanguageSettingsDialog::Open() {
  FillLanguageList();
  ApplyTexts();
}

QComboBox* LanguageSettingsDialog::LanguageList() const { return ui_->languageList; }

QAbstractButton* LanguageSettingsDialog::Button(int controlId) const {
  return qobject_cast<QAbstractButton*>(qtui::FindControl(*this, controlId));
}

void LanguageSettingsDialog::FillLanguageList() {
  QSignalBlocker quiet(ui_->languageList);
  ui_->languageList->clear();
  const std::string& installPath = shield_.state.installPath;
  for (const std::string& name : InstalledLanguages(installPath)) {
    ui_->languageList->addItem(FlagIcon(installPath, name), QString::fromStdString(name));
  }
  // A stored language without a file shows entry 0, but stays the language until the
  // user picks another.
  const int current = ui_->languageList->findText(QString::fromStdString(shield_.state.language),
                                                  Qt::MatchExactly | Qt::MatchCaseSensitive);
  ui_->languageList->setCurrentIndex(std::max(current, 0));
}

void LanguageSettingsDialog::ApplyTexts() {
  qtui::ApplyControlTexts(shield_.Texts(), *this, kFirstTextId, TextControlIds());
}

void LanguageSettingsDialog::OnLanguageSelected(int index) {
  if (index < 0) return;
  const std::string chosen = ui_->languageList->itemText(index).toStdString();
  if (chosen == shield_.state.language) return;
  shield_.state.language = chosen;
  ApplyTexts();
  const lang::LanguageTexts texts = shield_.Texts();
  shield_.messages.Show(
      texts.GetText("17027", "Language Settings"),
      texts.GetText("17026",
                    "Language settings will take effect the next time you start your browser"),
      MessageIcon::Information);
}

void LanguageSettingsDialog::OnOk() {
  SaveShieldState(shield_);
  accept();
}

void LanguageSettingsDialog::reject() {
  LoadShieldState(shield_);
  QDialog::reject();
}

}  // namespace shield
