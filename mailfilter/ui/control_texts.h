// Language texts for Qt windows: the bridge between LanguageTexts and a window whose
// controls carry their numeric control ids.
//
// Every dialog template in resources/mailfilter gives each control a dynamic property
// "controlId" holding the control's number. ControlTexts finds a window's children by that
// number, so the same language id tables work for every window. ApplyControlTexts reads
// the texts the controls show right now and passes them as the defaults, so a language
// file that lacks a key leaves that control as it is.
//
// Typical use, in a window's showEvent:
//
//   ui::ApplyControlTexts(app.Texts, *this, 5001, {1005, 1007, 1009});
//   ui::ApplyControlTexts(app.Texts, *this, 12000, {app.Texts.TitleControlId(), 1005, 1});
//
// Controls understood: buttons, check and radio boxes (text), labels (text), group boxes
// (title), line edits (text). The title id stands for the window's own title.
#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "common/language_texts.h"

namespace ui {

inline constexpr const char* kControlIdProperty = "controlId";

// The numeric id of a control, or 0 when it has none.
int ControlIdOf(const QWidget& control);
// The first child of window (at any depth) with that control id, or nullptr.
QWidget* FindControl(const QWidget& window, int controlId);

// Conversions between the program's texts (UTF-8, CR LF line breaks) and Qt's.
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);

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

}  // namespace ui
