// A message read as a mail program reads it, beside the literal cuts of MessageSummary:
// the subject with its RFC 2047 encoded words decoded, the text of every text part
// (transfer encoding undone, charset converted, HTML reduced to its visible text) and
// the file names of all parts, nested multiparts and attached messages included. All
// text is UTF-8.
//
// Hostile input is read in bounded time and memory: GMime is given the text within the
// limits of ParserInput (parser_input.h); parts deeper than a limit are not read; and the
// decoded text of all parts together stops at a limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mime {

struct ReadingLimits {
  // Lines that hold a colon or start with "--" (the only ones that can make a header or
  // a part): beyond this many, the rest of the message is not read.
  size_t maxStructureLines = 25000;
  // A folded line holding "=?" is cut to this many bytes, and beyond this many of them
  // together the rest of the message is not read.
  size_t maxEncodedRunBytes = 4096;
  size_t maxEncodedBytes = 256 * 1024;
  size_t maxDepth = 100;                   // multiparts and attached messages within each other
  size_t maxTextBytes = size_t{16} << 20;  // decoded text of all parts together
};

struct DecodedReading {
  std::string subject;
  std::vector<std::string> texts;  // one per text part, in order of appearance
  // One per text: the text is the part's bytes as they stand in the message (no transfer
  // encoding, no charset conversion, no HTML, nothing cut).
  std::vector<bool> verbatim;
  std::vector<std::string> extensions;  // of every part's file name, in lower case
  bool cut = false;                     // a limit left part of the message unread
};

// message: the bytes of an RFC 5322 message (headers, empty line, body), no protocol
// framing. Never fails: what cannot be read is left out.
DecodedReading ReadDecoded(std::string_view message, const ReadingLimits& limits = {});

// The part of a file name after its last dot, in lower case; empty without a dot.
std::string ExtensionOf(std::string_view fileName);

}  // namespace mime
