// The "Settings" dialog that chooses the language of both programs' texts.
//
// A choice changes the language in memory at once (texts looked up from then on use it);
// OK saves it to the shared registry key, Cancel restores the saved state.
#pragma once

#include <QDialog>
#include <memory>

class QAbstractButton;
class QComboBox;

namespace Ui {
class LanguageSettingsDialog;
}

namespace shield {

struct Shield;

class LanguageSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit LanguageSettingsDialog(Shield& shield, QWidget* parent = nullptr);
  ~LanguageSettingsDialog() override;

  // Runs the dialog modally: 1 for OK, 2 for Cancel.
  int Run();
  // Prepares an opening without running it (Run does this first).
  void Open();

  QComboBox* LanguageList() const;
  QAbstractButton* Button(int controlId) const;

  // Escape and the close box end here as well as the Cancel button.
  void reject() override;

 private:
  void FillLanguageList();
  void ApplyTexts();
  void OnLanguageSelected(int index);
  void OnOk();

  Shield& shield_;
  std::unique_ptr<Ui::LanguageSettingsDialog> ui_;
};

}  // namespace shield
