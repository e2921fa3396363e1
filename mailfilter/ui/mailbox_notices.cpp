#include "mailfilter/ui/mailbox_notices.h"

namespace ui {
namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::optional<Notice> NoticeFor(const engine::SessionReport& report) {
  if (engine::NeedsTheUser(report.failure)) {
    const bool login = report.failure == engine::SessionFailure::Login;
    // The status holds the session's own words and, for a certificate, which check failed.
    std::string status = report.status;
    for (char& c : status)
      if (c == '\n') c = ' ';
    return Notice{report.accountName + (login ? ": the user name or password was refused"
                                              : ": the server's certificate was refused"),
                  status + (login ? "\nCorrect the account under \"View or Change existing "
                                    "e-mail accounts\"."
                                  : ""),
                  true};
  }
  if (report.failure == engine::SessionFailure::None && report.deleted > 0)
    return Notice{Plural(report.deleted, "message", "messages") + " deleted from " +
                      report.accountName + " mailbox",
                  "", false};
  return std::nullopt;
}

void LastChecks::Update(const std::vector<engine::SessionReport>& reports, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char time[8];
  std::strftime(time, sizeof time, "%H:%M", &local);
  for (const engine::SessionReport& r : reports) {
    if (!r.started && r.failure == engine::SessionFailure::None) continue;  // still busy
    const std::string protocol(r.protocol->name);
    std::string line = r.accountName + " (" + protocol + ") " + time + ": ";
    if (r.failure != engine::SessionFailure::None)
      line += std::string(engine::FailureName(r.failure)) + " - " + FirstLine(r.status);
    else
      line += std::to_string(r.judged) + " judged, " + std::to_string(r.deleted) + " deleted";
    lines_[protocol + "|" + r.accountName] = line;
  }
}

std::string LastChecks::Tooltip() const {
  std::string tip = "Vantrel Mail Filter";
  if (lines_.empty()) return tip + "\nNo check yet";
  for (const auto& [key, line] : lines_) tip += "\n" + line;
  return tip;
}

}  // namespace ui
