#include "popupshield/core/hosts_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace shield {
namespace {

constexpr size_t kCompareChars = 256;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string LowerFirstChars(std::string_view text) {
  std::string out(text.substr(0, kCompareChars));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The file's text up to its first NUL byte; empty when it cannot be read.
std::string ReadHostsText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  text.resize(std::min(text.size(), text.find('\0')));
  return text;
}

// A last line without a line break would be joined to the entry, spoiling both.
bool NeedsLineBreakFirst(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size == 0) return false;
  char last = '\n';
  return pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void AppendEntry(const std::string& path, const std::string& entry) {
  const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string bytes = (NeedsLineBreakFirst(fd) ? "\n" : "") + entry;
  WriteAll(fd, bytes);
  close(fd);
}

}  // namespace

std::string HostsFilePath() {
  const char* configured = std::getenv("VANTREL_HOSTS_FILE");
  return configured != nullptr && *configured != '\0' ? configured : "/etc/hosts";
}

HostsLine ReadHostsLine(std::string_view text, size_t pos) {
  HostsLine line;
  while (pos < text.size() && text[pos] != '\n' && line.text.size() < kHostsLineChars) {
    if (text[pos] != '\r') line.text.push_back(text[pos]);
    ++pos;
  }
  if (pos < text.size() && text[pos] == '\n') ++pos;
  line.next = pos;
  return line;
}

std::string HostFieldOfLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsSpace(line[i])) ++i;
  while (i < line.size() && !IsSpace(line[i]) && line[i] != '#') ++i;
  while (i < line.size() && IsSpace(line[i])) ++i;
  if (i < line.size() && line[i] == '#') return std::string();
  const size_t start = i;
  while (i < line.size() && static_cast<unsigned char>(line[i]) > 32 &&
         i - start < kHostFieldChars) {
    ++i;
  }
  return std::string(line.substr(start, i - start));
}

bool HostsFileHasName(const std::string& path, const std::string& name) {
  const std::string text = ReadHostsText(path);
  const std::string wanted = LowerFirstChars(name);
  for (size_t pos = 0; pos < text.size();) {
    const HostsLine line = ReadHostsLine(text, pos);
    pos = line.next;
    const std::string field = HostFieldOfLine(line.text);
    if (field.empty() || field[0] == '#') continue;
    if (LowerFirstChars(field).find(wanted) != std::string::npos) return true;
  }
  return false;
}

bool AddHostsEntry(const std::string& path, const std::string& address, const std::string& name) {
  if (HostsFileHasName(path, name)) return true;
  AppendEntry(path, address + "\t" + name + "\n");
  return HostsFileHasName(path, name);
}

}  // namespace shield
