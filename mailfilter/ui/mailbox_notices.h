// What the tray shows of the checks: the tooltip line of each mailbox's last check, and
// the desktop notification a check is worth (mail deleted, or a failure the user must
// mend). At most one notification per mailbox per check.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mailfilter/engine/check_cycle.h"

namespace ui {

struct Notice {
  std::string summary;  // "3 messages deleted from Demo mailbox"
  std::string body;     // what to do, or empty
  bool failure = false;
};

// The notice one mailbox's report is worth, if any.
std::optional<Notice> NoticeFor(const engine::SessionReport& report);

// The last check of every mailbox seen so far, for the tooltip.
class LastChecks {
 public:
  // Takes the reports of one check made at when. A mailbox that was still busy with the
  // check before keeps its line.
  void Update(const std::vector<engine::SessionReport>& reports, std::time_t when);
  // "Mail filter" and one line per mailbox ("Demo (POP3) 21:40: 5 judged, 3 deleted").
  std::string Tooltip() const;

 private:
  std::map<std::string, std::string> lines_;  // by kind and mailbox
};

}  // namespace ui
