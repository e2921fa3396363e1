// Message boxes as modal Qt dialogs.
#pragma once

#include "popupshield/core/message_boxes.h"

namespace shield {

class QtMessageBoxes : public MessageBoxes {
 public:
  void Show(const std::string& caption, const std::string& text, MessageIcon icon) override;
};

}  // namespace shield
