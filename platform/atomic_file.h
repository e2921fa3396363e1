// Whole-file replacement that a crash can never leave half done: the bytes go to a
// temporary file beside the target, are flushed to disk, and the temporary file is then
// renamed over the target.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// mode applies to a newly created file; an existing file keeps its permission bits.
// false (and the target untouched) when the temporary file cannot be written.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// Appends bytes and flushes them to disk; creates the file with mode when missing.
bool AppendAndSync(const std::string& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace platform
