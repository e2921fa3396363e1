// The popup shield's counters, language and install folder, and their registry form
// under the suite's key: REG_SZ values "Total Count", "Path", "Language", "Today Count"
// and "Weekly Count".
#pragma once

#include <cstdint>
#include <string>

namespace shield {

struct Shield;

struct ShieldState {
  std::string totalCountText;  // decimal count of every caught popup
  std::string todayCountText;  // date text, four spaces, today's count
  int32_t todayCount = 0;
  std::string weeklyCountText;  // date of the week's Monday reset, four spaces, count
  int32_t weeklyCount = 0;
  std::string language;  // names <installPath>/Language/<language>.ini
  // The language the registry holds. It differs from language only while the language
  // dialog shows a choice that OK has not confirmed yet.
  std::string savedLanguage;
  std::string installPath;
};

// Reads the registry form; a counter text that is present but empty is started with
// today's date and written back. Nothing else is written.
void LoadShieldState(Shield& shield);
// Writes "Total Count", "Language", "Today Count" and "Weekly Count"; failures are
// ignored and the state in memory goes on.
void SaveShieldState(Shield& shield);
// The same four values for a caught popup: the counters, and the language the registry
// already holds, so a popup counted while the language dialog is open does not confirm the
// choice that Cancel is still to undo.
void SaveCounters(Shield& shield);

// A counter text of another day starts again at 0 (not saved here).
void RollOverToday(Shield& shield);
// The first check on a Monday whose week text carries another date starts the week
// again at 0 and saves the counters at once (SaveCounters).
void RollOverWeek(Shield& shield);

}  // namespace shield
