// Language texts for Qt windows: the bridge between LanguageTexts and a window whose
// controls carry their numeric control ids.
//
// Every dialog template in resources/ gives each control a dynamic property "controlId"
// holding the control's number. ControlTexts finds a window's children by that number, so
// the same language id tables work for every window. ApplyControlTexts reads the texts the
// controls show right now and passes them as the defaults, so a language file that lacks
// a key leaves that control as it is.
//
// Typical use, in a window's showEvent:
//
//   qtui::ApplyControlTexts(texts, *this, 5001, {1005, 1007, 1009});
//   qtui::ApplyControlTexts(texts, *this, 12000, {texts.TitleControlId(), 1005, 1});
//
// Controls understood: buttons, check and radio boxes (text), labels (text), group boxes
// (title), line edits (text). The title id stands for the window's own title.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "common/language_texts.h"

namespace qtui {

inline constexpr const char* kControlIdProperty = "controlId";

// The numeric id of a control, or 0 when it has none.
int ControlIdOf(const QWidget& control);
// The first child of window (at any depth) with that control id that belongs to the same
// top-level window, or nullptr.
QWidget* FindControl(const QWidget& window, int controlId);

class ControlTexts : public lang::TextTarget {
 public:
  // titleId is the control id that stands for the window title (LanguageTexts::TitleControlId).
  ControlTexts(QWidget& window, int titleId);

  void SetTitle(const std::string& text) override;
  void SetControlText(int controlId, const std::string& text) override;
  // What the control (or the title, for titleId) shows now; empty for an unknown id.
  std::string Text(int controlId) const;

 private:
  QWidget& window_;
  int titleId_;
};

// Sets the title and the controls from the consecutive ids firstId, firstId + 1, ..., each
// with the control's current text as default.
void ApplyControlTexts(const lang::LanguageTexts& texts, QWidget& window, int firstId,
                       const std::vector<int>& controlIds);

}  // namespace qtui
