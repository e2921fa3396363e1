#include "mailfilter/ui/mailbox_notices.h"

namespace ui {
namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The text with its first "%d" and "%s" replaced (a language file's text is never used
// as a format).
std::string Fill(std::string text, size_t count, const std::string& mailbox) {
  if (size_t at = text.find("%d"); at != std::string::npos)
    text.replace(at, 2, std::to_string(count));
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, mailbox);
  return text;
}

}  // namespace

std::optional<Notice> NoticeFor(const engine::SessionReport& report,
                                const lang::LanguageTexts& texts) {
  if (engine::NeedsTheUser(report.failure)) {
    const bool login = report.failure == engine::SessionFailure::Login;
    // The status holds the session's own words and, for a certificate, which check failed.
    std::string status = report.status;
    for (char& c : status)
      if (c == '\n') c = ' ';
    const std::string summary =
        login ? texts.GetText(kLoginRefusedTextId, kLoginRefusedText)
              : texts.GetText(kCertificateRefusedTextId, kCertificateRefusedText);
    return Notice{Fill(summary, 0, report.accountName),
                  status + (login ? "\nCorrect the account under \"View or Change existing "
                                    "e-mail accounts\"."
                                  : ""),
                  true};
  }
  if (report.failure == engine::SessionFailure::None && report.deleted > 0)
    return Notice{Fill(report.deleted == 1 ? texts.GetText(kDeletedOneTextId, kDeletedOneText)
                                           : texts.GetText(kDeletedManyTextId, kDeletedManyText),
                       report.deleted, report.accountName),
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
