#include "mailfilter/ui/help_page.h"

#include "mailfilter/ui/control_texts.h"
#include "ui_help_page.h"

namespace ui {

HelpPage::HelpPage(QWidget* parent) : ConfigPage(parent), ui_(std::make_unique<Ui::HelpPage>()) {
  ui_->setupUi(this);
}

HelpPage::~HelpPage() = default;

void HelpPage::SetText(const std::string& text) {
  text_ = text;
  ui_->helpText->setPlainText(ToQt(text));
}

QPlainTextEdit* HelpPage::TextField() const { return ui_->helpText; }

}  // namespace ui
