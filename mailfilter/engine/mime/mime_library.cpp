#include "mailfilter/engine/mime/mime_library.h"

#include <libxml/parser.h>

namespace mime {
namespace {

GMimeParserOptions* Initialise() {
  g_mime_init();
  xmlInitParser();
  GMimeParserOptions* options = g_mime_parser_options_new();
  g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  // Windows-1252 rather than Latin-1: it is what mail programs that send undeclared 8-bit
  // headers use, and it agrees with Latin-1 wherever Latin-1 has printable characters.
  const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
  g_mime_parser_options_set_fallback_charsets(options, fallback);
  return options;
}

}  // namespace

GMimeParserOptions* ParserOptions() {
  // A function-local static is initialised exactly once, and other threads wait for it.
  static GMimeParserOptions* const options = Initialise();
  return options;
}

}  // namespace mime
