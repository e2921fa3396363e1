// "Testing in progress, Please Wait." (template 169): the panel that covers the top-left of
// the account page while an account test runs.
#pragma once

#include <QFrame>
#include <memory>
#include <string>

#include "common/language_texts.h"

namespace Ui {
class TestingPanel;
}

namespace ui {

class TestingPanel : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kTextId = 25001;

  // A child of page at its top-left corner, above the page's other controls; shown.
  TestingPanel(const lang::LanguageTexts& texts, QWidget& page);
  ~TestingPanel() override;

  std::string Text() const;

 private:
  std::unique_ptr<Ui::TestingPanel> ui_;
};

}  // namespace ui
