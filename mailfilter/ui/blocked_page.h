// Page 7 of the configuration window, "Junk List": the rules of "Blocked List.jov". Its
// entries can be edited in place; an edit is checked and repaired but changes only the
// row on screen, never the file.
#pragma once

#include <QString>
#include <memory>

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/sender_list_page.h"

namespace Ui {
class BlockedPage;
}

namespace ui {

class SenderEditDelegate;

class BlockedPage : public SenderListPage {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 4001;
  static constexpr int kHeaderTextId = 4004;
  static constexpr int kNotAnEmailTextId = 17016;
  static constexpr const char* kNotAnEmailText = "This is not a valid email";
  static constexpr int kInvalidNameCaptionId = 17017;
  static constexpr const char* kInvalidNameCaption = "Invalid name";
  static constexpr int kInvalidDomainCaptionId = 17018;
  static constexpr const char* kInvalidDomainCaption = "Invalid domain name";

  BlockedPage(store::AppState& app, QWidget* parent = nullptr);
  ~BlockedPage() override;

 protected:
  void OnRightClick(int row) override;

 private:
  void OnEditEnded(int row, const QString& newText);

  std::unique_ptr<Ui::BlockedPage> ui_;
  SenderEditDelegate* delegate_;
};

}  // namespace ui
