// The text of one text part: transfer encoding undone, charset converted to UTF-8.
#pragma once

#include <gmime/gmime.h>

#include <cstddef>
#include <string>

namespace mime {

// At most maxBytes of the part's content, decoded and read lazily, so that a huge part
// costs no more than maxBytes. A charset GMime cannot convert from (a name it does not
// know, or none at all) is read as UTF-8 where valid, else as Windows-1252.
// *verbatim (when given) tells whether the text is the part's bytes as they stand in the
// message: nothing to decode or convert, and all of it read.
std::string PartText(GMimePart* part, size_t maxBytes, bool* verbatim = nullptr);

}  // namespace mime
