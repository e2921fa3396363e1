// What GMime is given to parse: the message text within limits that keep its parse linear
// in time and bounded in memory.
//
// GMime makes objects only for header lines and parts, so the lines that can make them
// (holding a colon or starting with "--") are counted and the text ends before the line
// that passes the limit. And GMime's RFC 2047 decoder takes time in the square of a
// field's length when the field is full of encoded words that never close: every run of
// a line and its continuation lines that holds "=?" is cut to a few kilobytes, and such
// runs together to a limit (real ones are a subject or a file name, far below either).
// Of the message's own header fields only those the reading uses (Subject, MIME-Version
// and the Content- fields) are given: GMime makes an object of every field it is given.
#pragma once

#include <gmime/gmime.h>

#include <cstddef>
#include <string_view>

namespace mime {

struct InputLimits {
  size_t maxStructureLines = 25000;
  size_t maxEncodedRunBytes = 4096;
  size_t maxEncodedBytes = 256 * 1024;
};

// A new byte array (the caller owns it) with the text to parse; *cut tells whether the
// limits left anything out.
GByteArray* ParserInput(std::string_view message, const InputLimits& limits, bool* cut);
// The same into out, emptied first (so that its memory serves one message after another).
void ParserInputInto(std::string_view message, const InputLimits& limits, GByteArray* out,
                     bool* cut);

}  // namespace mime
