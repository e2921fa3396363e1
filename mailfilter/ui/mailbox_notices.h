// What the tray shows of the checks: the tooltip line of each mailbox's last check, and
// the desktop notification a check is worth (mail deleted, or a failure the user must
// mend). At most one notification per mailbox per check.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/language_texts.h"
#include "mailfilter/engine/check_cycle.h"

namespace ui {

struct Notice {
  std::string summary;  // "3 messages deleted from Demo mailbox"
  std::string body;     // what to do, or empty
  bool failure = false;
};

// Text ids and English defaults of the notices' summaries. In the texts "%d" stands for
// the number of messages and "%s" for the mailbox; they are replaced, never formatted.
inline constexpr int kDeletedManyTextId = 26006;
inline constexpr const char* kDeletedManyText = "%d messages deleted from %s mailbox";
inline constexpr int kDeletedOneTextId = 26007;
inline constexpr const char* kDeletedOneText = "1 message deleted from %s mailbox";
inline constexpr int kLoginRefusedTextId = 26008;
inline constexpr const char* kLoginRefusedText = "%s: the user name or password was refused";
inline constexpr int kCertificateRefusedTextId = 26009;
inline constexpr const char* kCertificateRefusedText = "%s: the server's certificate was refused";

// The notice one mailbox's report is worth, if any, in the current language.
std::optional<Notice> NoticeFor(const engine::SessionReport& report,
                                const lang::LanguageTexts& texts);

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
