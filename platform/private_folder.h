// Folders that hold one user's private files (the registry hive, the hidden windows'
// sockets).
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Creates path and every missing parent with mode; folders that exist keep theirs.
bool MakeFolders(const std::string& path, mode_t mode);

// Gives the folder just made at path exactly mode (mkdir's bits went through the umask).
// Only a real folder of this user's is changed: whatever another user may have put at
// the name since, a link included, keeps its bits. false when nothing was changed.
bool SetOwnFolderMode(const std::string& path, mode_t mode);

// Whether path is a real folder (not a link to one) owned by this user that nobody else
// can enter or list. *error says why not.
bool IsPrivateFolder(const std::string& path, std::string* error);

// The folder part of a file path ("." for a bare name).
std::string ParentFolder(const std::string& path);

}  // namespace platform
