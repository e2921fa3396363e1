// The popup catch monitor: the browser-side blocker puts the marker at the start of the
// title of every popup it caught; each marked window is counted once and unmarked.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/x11/window_titles.h"

namespace shield {

struct Shield;

inline constexpr std::string_view kCatchMarker = "VantrelCatchAnotherPopup";
// A title is read into 260 bytes: at most 259 characters.
inline constexpr size_t kTitleChars = 259;

// Counts the first marked window, if any: today, week and total grow by one, the title
// loses its first 24 characters and the counters are saved. One window per call, so a
// tick stays short; further marked windows are handled by the following ticks.
void CheckCaughtPopups(Shield& shield, platform::x11::WindowTitles& windows);

}  // namespace shield
