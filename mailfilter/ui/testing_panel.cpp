#include "mailfilter/ui/testing_panel.h"

#include "mailfilter/ui/control_texts.h"
#include "ui_testing_panel.h"

namespace ui {

TestingPanel::TestingPanel(const lang::LanguageTexts& texts, QWidget& page)
    : QFrame(&page), ui_(std::make_unique<Ui::TestingPanel>()) {
  ui_->setupUi(this);
  ui_->message->setText(ToQt(texts.GetText(kTextId, FromQt(ui_->message->text()))));
  move(0, 0);
  raise();
  show();
}

TestingPanel::~TestingPanel() = default;

std::string TestingPanel::Text() const { return FromQt(ui_->message->text()); }

}  // namespace ui
