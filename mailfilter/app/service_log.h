// The service's log on standard error: one line per mailbox per check, with the time,
// the mailbox, what was judged and deleted or why it failed. Never a password and never
// a message's text: the line is made from the session's report only.
#pragma once

#include <ctime>
#include <string>

#include "mailfilter/engine/check_cycle.h"

namespace app {

std::string ServiceLogLine(const engine::SessionReport& report, std::time_t when);

// Writes one line (with its line end) to standard error in one write, so the lines of
// threads never interleave.
void WriteLogLine(const std::string& line);

// "2026-12-24 21:40:00 mailfilter: " + text, for the service's own events.
std::string ServiceEventLine(const std::string& text, std::time_t when);

}  // namespace app
