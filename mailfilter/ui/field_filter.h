// The character filter of an edit field: each time the field loses the focus, the
// characters that cannot be part of a server or user name are removed, the person is told
// once (however many were removed), and the focus goes back into the field with the
// cleaned text selected, so the correction is what gets typed over next.
#pragma once

#include <QObject>
#include <string>

#include "common/language_texts.h"
#include "mailfilter/store/character_filter.h"

class QLineEdit;

namespace ui {

class FieldFilter : public QObject {
  Q_OBJECT

 public:
  // Watches field for as long as both live; extraAllowed are characters kept whatever the
  // mode says ("*" in a sender name).
  FieldFilter(QLineEdit& field, store::FilterMode mode, std::string extraAllowed,
              const lang::LanguageTexts& texts);

  // Cleans the field now, as a focus loss does; true when something was removed.
  bool Run();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Tell();

  QLineEdit& field_;
  store::FilterMode mode_;
  std::string extraAllowed_;
  const lang::LanguageTexts& texts_;
  bool running_ = false;  // the message box takes the focus while the filter runs
};

}  // namespace ui
