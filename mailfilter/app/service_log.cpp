#include "mailfilter/app/service_log.h"

#include <unistd.h>

#include "platform/fd_io.h"

namespace app {
namespace {

std::string TimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The status on one line: its lines joined by "; ", control characters dropped (a server's
// reply quoted in a status must not start a line of its own in the log).
std::string OneLine(const std::string& status) {
  std::string line;
  for (char c : status) {
    if (c == '\n') {
      if (!line.empty()) line += "; ";
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
      line += c;
    }
  }
  return line;
}

}  // namespace

std::string ServiceLogLine(const engine::SessionReport& report, std::time_t when) {
  std::string line =
      TimeText(when) + " " + report.accountName + " (" + std::string(report.protocol->name) + "): ";
  if (report.failure != engine::SessionFailure::None) {
    line += std::string("failed, ") + engine::FailureName(report.failure);
  } else if (report.started) {
    line += std::to_string(report.judged) + " judged, " + std::to_string(report.spam) +
            " judged spam, " + std::to_string(report.deleted) + " deleted";
  } else {
    line += "not checked";
  }
  const std::string status = OneLine(report.status);
  if (!status.empty()) line += "; " + status;
  return line;
}

std::string ServiceEventLine(const std::string& text, std::time_t when) {
  return TimeText(when) + " mailfilter: " + text;
}

void WriteLogLine(const std::string& line) {
  std::string whole = line + "\n";
  platform::WriteAll(STDERR_FILENO, whole);
}

}  // namespace app
