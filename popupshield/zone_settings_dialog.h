// The "ActiveX Settings" dialog: the five ActiveX policies of each browser security zone.
//
// Each zone is read from the registry the first time it is shown in an opening, and its
// record keeps unsaved edits while the user switches between zones. OK stores the zones
// shown, Apply the selected one, Cancel nothing.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "popupshield/core/zone_policies.h"

class QAbstractButton;
class QComboBox;

namespace Ui {
class ZoneSettingsDialog;
}

namespace shield {

struct Shield;

class ZoneSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ZoneSettingsDialog(Shield& shield, QWidget* parent = nullptr);
  ~ZoneSettingsDialog() override;

  // Runs the dialog modally: 1 for OK, 2 for Cancel.
  int Run();
  // Prepares an opening without running it (Run does this first).
  void Open();

  QComboBox* ZoneList() const;
  QAbstractButton* Button(int controlId) const;
  const ZonePolicies& Record(size_t zoneIndex) const { return records_.at(zoneIndex); }

 private:
  void FillZoneList();
  void ApplyTexts();
  // A hive the browser has not written yet holds no zone keys: the buttons would stay
  // empty and OK would store nothing, so the person is told which zones are missing.
  void ReportMissingZones();
  void LoadZonePolicies(size_t zoneIndex);
  void StoreZonePolicies(size_t zoneIndex);
  void ShowRecord(size_t zoneIndex);
  void OnZoneSelected(int index);
  void OnRadioClicked();
  void OnOk();
  void OnApply();
  size_t SelectedZone() const;

  Shield& shield_;
  std::unique_ptr<Ui::ZoneSettingsDialog> ui_;
  std::array<ZonePolicies, kZones.size()> records_{};
  std::array<bool, kZones.size()> zoneLoadPending_{};
};

}  // namespace shield
