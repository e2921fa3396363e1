// GMime and libxml2 are set up once per process, on first use from whichever thread
// comes first: g_mime_init and xmlInitParser are not safe to run twice or side by side.
// After that both libraries serve any number of threads, each with objects of its own.
#pragma once

#include <gmime/gmime.h>

namespace mime {

// The parser options of every reading: lenient RFC 2047 decoding, and header or body
// bytes that carry no charset read as UTF-8 when they are valid UTF-8, else as
// Windows-1252. Set up once and only read afterwards, so threads share them.
GMimeParserOptions* ParserOptions();

}  // namespace mime
