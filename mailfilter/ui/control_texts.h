// Language texts for the mail filter's windows: the shared Qt layer's control texts and
// text conversion, under the names the windows use.
#pragma once

#include "common/qt/control_texts.h"
#include "common/qt/qt_text.h"

namespace ui {

using qtui::ApplyControlTexts;
using qtui::ControlIdOf;
using qtui::ControlTexts;
using qtui::FindControl;
using qtui::FromQt;
using qtui::kControlIdProperty;
using qtui::ToQt;

}  // namespace ui
