// "Compact Data Files" for one record file: the file is rewritten without its deleted
// lines.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace store::records {

// Drops every line of path that begins with deletionMark and ends every kept line with
// exactly one CR LF (removing the first CR a line holds, as the line end it had). The new
// content goes to the temporary copy path + "2", is flushed to disk and then renamed over
// path, so a crash leaves either the old or the new file. A copy left over from an
// earlier crash is overwritten. When path cannot be read, or the copy cannot be made
// (say a folder stands in its way), path stays as it was and false is returned.
//
// mode: the permission bits of the new file; without it the file keeps its own.
// The caller holds RecordFileLock().
bool CompactFile(const std::string& path, std::string_view deletionMark,
                 std::optional<mode_t> mode = std::nullopt);

// The file's content after compaction, for CompactFile and its tests.
std::string CompactedBytes(std::string_view bytes, std::string_view deletionMark);

}  // namespace store::records
