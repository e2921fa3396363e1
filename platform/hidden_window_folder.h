// Where the hidden windows' sockets live and what their files are called.
#pragma once

#include <string>

namespace platform {

// The folder of the sockets: $XDG_RUNTIME_DIR/vantrel-windows, else
// /tmp/vantrel-windows-<uid>, else $HOME/.cache/vantrel-windows; the first that is missing
// or a real folder of this user's. A name another user has taken is passed over.
// HiddenWindowFolder (hidden_window.h) gives it.
//
// What a person should be told about the choice: "" when the first is used, else which
// folder was passed over and which one is used instead.
std::string HiddenWindowFolderNote();

// Makes the folder when it is missing and checks that only this user can open it;
// false with *error when it is not so (a folder of another user, or one open to all,
// could be used to post to our windows or to stand in for them).
bool PrepareHiddenWindowFolder(std::string* error);

// The socket and lock file of a title. A title may hold any characters; the names keep
// its letters and digits for a person looking at the folder, and a hash of the whole
// title tells apart titles that differ only in the rest.
std::string WindowSocketPath(const std::string& title);
std::string WindowLockPath(const std::string& title);

// The longest path a Unix domain socket address can hold.
constexpr size_t kMaxSocketPath = 107;

}  // namespace platform
