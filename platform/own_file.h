// Opening the files the programs create in folders other users may be able to write to
// (an install folder made under a wide umask, a shared one). A name planted there by
// someone else — a link to one of our own files, a file of theirs — must never make us
// write through it: new files are created with O_EXCL and O_NOFOLLOW, and an existing
// file is written only when it is a plain file of our own.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Creates a new file with exactly mode (whatever the umask), never through a link and
// never over an existing file. The name is base; a leftover plain file of ours at base (a
// crash's temporary file) is removed first, and a name held by anything else moves on to
// base-1, base-2, ... The descriptor is open for writing, *path says the name taken; -1
// with errno set when no name could be had.
int CreateNewFile(const std::string& base, mode_t mode, std::string* path);

// Opens path for appending (flags O_APPEND plus O_WRONLY or O_RDWR), creating it with
// createMode when missing. Refuses (-1, errno ELOOP or EPERM) a link, anything but a
// plain file, and a file that belongs to another user.
int OpenOwnFileForAppend(const std::string& path, int accessFlags, mode_t createMode);

// Opens path (flags plus O_NOFOLLOW) and checks that it is a plain file of this user's;
// -1 with errno set otherwise. For lock files and existing data files.
int OpenOwnFile(const std::string& path, int flags, mode_t createMode = 0600);

// The permission bits a file replacing path should have: path's own when it is a plain
// file of this user's, else fallback (a link's target, or another user's file, gives
// nothing).
mode_t ReplacementMode(const std::string& path, mode_t fallback);

}  // namespace platform
