// The registry form of ShieldState.
#include <optional>

#include "popupshield/core/counter_text.h"
#include "popupshield/core/shield.h"

namespace shield {
namespace {

constexpr const char* kParentKey = "Software\\Vantrel\\Orvik";
constexpr size_t kValueBuffer = 260;

std::optional<std::string> ReadValue(Shield& shield, bool keyOpen, const char* name) {
  if (!keyOpen) return std::nullopt;
  return shield.registry.QueryString(platform::kProductKey, name, kValueBuffer);
}

enum class CounterLoad { Unreadable, Read, Created };

// A counter value that is present but empty starts today at 0; one that cannot be read
// stays empty and is not rolled over.
CounterLoad LoadCounterText(Shield& shield, bool keyOpen, const char* name, std::string& text) {
  std::optional<std::string> value = ReadValue(shield, keyOpen, name);
  text = value.value_or("");
  if (!value) return CounterLoad::Unreadable;
  if (!text.empty()) return CounterLoad::Read;
  text = StartedCounterText(shield.clock.Today().dateText);
  return CounterLoad::Created;
}

}  // namespace

void LoadShieldState(Shield& shield) {
  ShieldState& state = shield.state;
  const bool keyOpen = shield.registry.KeyExists(platform::kProductKey);
  state.totalCountText = ReadValue(shield, keyOpen, "Total Count").value_or("0");
  state.installPath = ReadValue(shield, keyOpen, "Path").value_or("");
  state.language = ReadValue(shield, keyOpen, "Language").value_or("English");
  state.savedLanguage = state.language;

  const CounterLoad today = LoadCounterText(shield, keyOpen, "Today Count", state.todayCountText);
  if (today != CounterLoad::Unreadable) RollOverToday(shield);
  const CounterLoad week = LoadCounterText(shield, keyOpen, "Weekly Count", state.weeklyCountText);
  if (week != CounterLoad::Unreadable) RollOverWeek(shield);
  const bool created = today == CounterLoad::Created || week == CounterLoad::Created;
  if (created) SaveShieldState(shield);
}

namespace {

void SaveWithLanguage(Shield& shield, const std::string& language) {
  platform::Registry& registry = shield.registry;
  if (!registry.KeyExists(kParentKey)) return;
  const ShieldState& state = shield.state;
  const std::pair<const char*, const std::string*> values[] = {
      {"Total Count", &state.totalCountText},
      {"Language", &language},
      {"Today Count", &state.todayCountText},
      {"Weekly Count", &state.weeklyCountText},
  };
  for (const auto& [name, text] : values) {
    if (registry.CreateKey(platform::kProductKey)) {
      registry.SetString(platform::kProductKey, name, *text);
    }
  }
}

}  // namespace

void SaveShieldState(Shield& shield) {
  SaveWithLanguage(shield, shield.state.language);
  shield.state.savedLanguage = shield.state.language;
}

void SaveCounters(Shield& shield) {
  const ShieldState& state = shield.state;
  SaveWithLanguage(shield, state.savedLanguage.empty() ? state.language : state.savedLanguage);
}

void RollOverToday(Shield& shield) {
  ShieldState& state = shield.state;
  const std::string today = shield.clock.Today().dateText;
  if (DateKey(state.todayCountText) != today) {
    state.todayCountText = StartedCounterText(today);
    state.todayCount = 0;
  } else {
    state.todayCount = CountOf(state.todayCountText);
  }
}

void RollOverWeek(Shield& shield) {
  ShieldState& state = shield.state;
  const CalendarDay today = shield.clock.Today();
  if (today.dayOfWeek == kMonday && DateKey(state.weeklyCountText) != today.dateText) {
    state.weeklyCountText = StartedCounterText(today.dateText);
    state.weeklyCount = 0;
    // Counters only: a language chosen in an open language dialog is not confirmed yet.
    SaveCounters(shield);
  } else {
    state.weeklyCount = CountOf(state.weeklyCountText);
  }
}

}  // namespace shield
