// Language texts for a dialog built from a .ui template: each control carries its
// numeric control id in the dynamic property "controlId", and texts reach it by that id.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "common/language_texts.h"

namespace shield {

// The child of window whose "controlId" is id, or nullptr.
QWidget* FindControl(const QWidget& window, int id);

class ControlTexts : public lang::TextTarget {
 public:
  ControlTexts(QWidget& window, int titleId) : window_(window), titleId_(titleId) {}

  void SetTitle(const std::string& text) override;
  void SetControlText(int controlId, const std::string& text) override;
  // What the window and the controls show now; empty for an id no control carries.
  std::vector<std::string> CurrentTexts(const std::vector<int>& controlIds) const;

 private:
  QWidget& window_;
  int titleId_;
};

// Looks up firstId + k for controlIds[k], with the texts shown now as defaults, so a key
// missing in the language file leaves its control as it is.
void ApplyDialogTexts(QWidget& window, const lang::LanguageTexts& texts, int firstId,
                      const std::vector<int>& controlIds);

}  // namespace shield
