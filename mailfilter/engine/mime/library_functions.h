// GMime, GLib and libxml2 are not linked: they are opened with the first call of one of
// their functions (library_functions.cpp), so that a run that reads no message never
// loads them.
#pragma once

#include <string>

namespace mime {

// Opens the libraries if they are not yet. Empty when they can be used; else why not
// ("the MIME library is missing: ..."), for a status given before any message is read.
std::string LibraryProblem();

}  // namespace mime
