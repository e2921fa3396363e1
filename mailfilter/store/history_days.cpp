#include "mailfilter/store/history_days.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "mailfilter/store/history_file_lock.h"
#include "mailfilter/store/record_lines.h"
#include "platform/durable_file.h"

namespace store::history_days {
namespace {

std::string TextOf(const std::vector<Line>& lines) {
  std::string text;
  char line[64];
  for (const Line& l : lines) {
    std::snprintf(line, sizeof line, "%" PRIu64 " %08" PRId32 "\n", l.offset, l.day);
    text += line;
  }
  return text;
}

}  // namespace

std::string PathFor(const std::string& historyPath) {
  const std::string jov = ".jov";
  if (historyPath.size() > jov.size() && historyPath.ends_with(jov))
    return historyPath.substr(0, historyPath.size() - jov.size()) + ".days";
  return historyPath + ".days";
}

int32_t DayOf(platform::TimePoint t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::vector<Line> Read(const std::string& historyPath) {
  std::string bytes;
  std::vector<Line> lines;
  if (!records::ReadWholeFile(PathFor(historyPath), &bytes)) return lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    const std::string text = bytes.substr(at, end - at);
    at = end + 1;
    Line line;
    if (std::sscanf(text.c_str(), "%" SCNu64 " %" SCNd32, &line.offset, &line.day) != 2) continue;
    if (!lines.empty() && line.offset <= lines.back().offset) continue;
    lines.push_back(line);
  }
  return lines;
}

void NoteAppend(const std::string& historyPath, uint64_t offset, platform::TimePoint now,
                bool flush) {
  const int32_t today = DayOf(now);
  std::vector<Line> lines = Read(historyPath);
  bool rewrite = false;
  while (!lines.empty() && lines.back().offset > offset) {  // the history was cut shorter
    lines.pop_back();
    rewrite = true;
  }
  const size_t had = lines.size();
  if (lines.empty()) {
    lines.push_back({0, today});
  } else if (lines.back().day != today) {
    if (lines.back().offset == offset) {
      lines.back().day = today;  // an earlier save wrote its line but no record
      rewrite = true;
    } else {
      lines.push_back({offset, today});
    }
  }
  if (rewrite) {
    Rewrite(historyPath, lines);
    return;
  }
  if (lines.size() == had) return;
  platform::DurableFile file(PathFor(historyPath), platform::DurableFile::Mode::Append,
                             kHistoryFileMode);
  if (file.Write(TextOf({lines.begin() + static_cast<ptrdiff_t>(had), lines.end()})))
    file.Commit(flush ? platform::DurableFile::Sync::Now : platform::DurableFile::Sync::Later);
}

bool Sync(const std::string& historyPath) {
  const std::string path = PathFor(historyPath);
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 || platform::SyncToDisk(path);
}

bool Rewrite(const std::string& historyPath, const std::vector<Line>& lines) {
  platform::DurableFile file(PathFor(historyPath), platform::DurableFile::Mode::Replace,
                             kHistoryFileMode);
  return file.Write(TextOf(lines)) && file.Commit();
}

void Remove(const std::string& historyPath) { ::unlink(PathFor(historyPath).c_str()); }

}  // namespace store::history_days
