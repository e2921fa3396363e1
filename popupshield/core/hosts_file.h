// The hosts file entry that maps the suite's name to the loopback address.
//
// The file is only ever appended to: a name is looked for in the host field of every
// line, and when no line names it, "<address>\t<name>" is added on a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shield {

inline constexpr size_t kHostsLineChars = 520;
inline constexpr size_t kHostFieldChars = 255;

// $VANTREL_HOSTS_FILE when set, else "/etc/hosts".
std::string HostsFilePath();

struct HostsLine {
  std::string text;  // without CR and LF, at most kHostsLineChars characters
  size_t next = 0;   // position after what was consumed
};

// The line starting at pos. A longer line ends after kHostsLineChars characters and its
// rest is read as the next line.
HostsLine ReadHostsLine(std::string_view text, size_t pos);
// The second white-space separated field, empty when the line is a comment or has none.
std::string HostFieldOfLine(std::string_view line);

// Whether the host field of some line contains name, compared without regard to case.
bool HostsFileHasName(const std::string& path, const std::string& name);
// Appends the entry unless a line names it already; true when the file names it
// afterwards.
bool AddHostsEntry(const std::string& path, const std::string& address, const std::string& name);

}  // namespace shield
