// The popup shield's hidden window as other programs find it, and what they may post.
#pragma once

#include <cstdint>

namespace shield {

inline constexpr const char* kShieldWindowTitle = "Ostrelle OSR Dialog";
inline constexpr uint32_t kOpenZoneSettingsMessage = 8020;      // OpenZoneSettingsMessage
inline constexpr uint32_t kOpenLanguageSettingsMessage = 8021;  // OpenLanguageSettingsMessage
inline constexpr int kCatchPollTimerId = 8013;                  // CatchPollTimer
inline constexpr int kCatchPollIntervalMs = 1;

}  // namespace shield
