// The base of the configuration window's nine pages: each page applies its language texts
// whenever it is shown or hidden, so a language chosen meanwhile takes effect the next
// time the page comes up.
#pragma once

#include <QWidget>

class QPushButton;

namespace ui {

class ConfigPage : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // The button Enter presses while the page is shown (the page's default push button);
  // nullptr: the window's own ("Close").
  virtual QPushButton* DefaultButton() const { return nullptr; }

 protected:
  // Called after the page was shown or hidden by the window (not when the whole desktop
  // minimises it).
  virtual void OnVisibilityChanged(bool visible) = 0;

  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
};

}  // namespace ui
