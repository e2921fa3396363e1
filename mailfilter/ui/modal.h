// Modal running for the mail filter's windows: the shared Qt layer's, under the names the
// windows and their tests use.
#pragma once

#include "common/qt/modal.h"

namespace ui {

using qtui::ModalHook;
using qtui::RunModal;
using qtui::ScopedModalHook;
using qtui::SetModalHook;

}  // namespace ui
