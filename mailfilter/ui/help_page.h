// Page 0 of the configuration window: the help text of a topic node that has no page of
// its own.
#pragma once

#include <memory>
#include <string>

#include "mailfilter/ui/config_page.h"

class QPlainTextEdit;
namespace Ui {
class HelpPage;
}

namespace ui {

class HelpPage : public ConfigPage {
  Q_OBJECT

 public:
  explicit HelpPage(QWidget* parent = nullptr);
  ~HelpPage() override;

  void SetText(const std::string& text);
  std::string Text() const { return text_; }  // as set, CR LF breaks included
  QPlainTextEdit* TextField() const;

 protected:
  void OnVisibilityChanged(bool) override {}

 private:
  std::unique_ptr<Ui::HelpPage> ui_;
  std::string text_;
};

}  // namespace ui
