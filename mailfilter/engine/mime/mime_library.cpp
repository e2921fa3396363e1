#include "mailfilter/engine/mime/mime_library.h"

#include <libxml/parser.h>

namespace mime {
namespace {

// GObject makes a type's class on the first object of that type, under GLib's own lock.
// Made here, before any reading, every thread finds the classes it uses complete, and the
// thread checker (which cannot see GLib's locks) sees them made before the threads start.
void MakeClasses() {
  const GType types[] = {
      GMIME_TYPE_OBJECT,
      GMIME_TYPE_MESSAGE,
      GMIME_TYPE_PART,
      GMIME_TYPE_TEXT_PART,
      GMIME_TYPE_MULTIPART,
      GMIME_TYPE_MULTIPART_SIGNED,
      GMIME_TYPE_MULTIPART_ENCRYPTED,
      GMIME_TYPE_MESSAGE_PART,
      GMIME_TYPE_MESSAGE_PARTIAL,
      GMIME_TYPE_APPLICATION_PKCS7_MIME,
      GMIME_TYPE_PARSER,
      GMIME_TYPE_STREAM,
      GMIME_TYPE_STREAM_MEM,
      GMIME_TYPE_STREAM_FILTER,
      GMIME_TYPE_FILTER,
      GMIME_TYPE_FILTER_BASIC,
      GMIME_TYPE_FILTER_CHARSET,
      GMIME_TYPE_DATA_WRAPPER,
      GMIME_TYPE_CONTENT_TYPE,
      GMIME_TYPE_CONTENT_DISPOSITION,
      GMIME_TYPE_HEADER,
      GMIME_TYPE_HEADER_LIST,
      GMIME_TYPE_PARAM,
      GMIME_TYPE_PARAM_LIST,
      INTERNET_ADDRESS_TYPE,
      INTERNET_ADDRESS_TYPE_MAILBOX,
      INTERNET_ADDRESS_TYPE_GROUP,
      INTERNET_ADDRESS_LIST_TYPE,
  };
  for (GType type : types)
    if (G_TYPE_IS_CLASSED(type)) g_type_class_ref(type);  // kept for the whole run
}

GMimeParserOptions* Initialise() {
  g_mime_init();
  MakeClasses();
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
