// The steps every file writer and reader of the programs takes on an open descriptor:
// whole reads and writes that go on through short counts and interrupted calls, and the
// flush of a folder that makes a name created, renamed or removed in it durable.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes every byte; false (errno set by the failed write) otherwise.
bool WriteAll(int fd, std::string_view bytes);

// Appends the rest of the open file to *bytes; false (errno set) when a read fails.
bool ReadRest(int fd, std::string* bytes);

// A new name in folder survives a power cut only once the folder's entries are on disk
// too. Best effort: a folder that cannot be opened is left as it is.
void SyncFolder(const std::string& folder);

}  // namespace platform
