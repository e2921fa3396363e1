// The GMime, GLib and libxml2 functions this folder calls, each a forwarder to the
// library opened at its first call (platform/shared_library.h). Linked at start-up,
// GMime and what it links (GLib, GObject, GIO, gpgme, ICU...) cost every run of the
// program a few milliseconds of loading and relocation, and most runs read no message:
// a check of a mailbox whose mail is all remembered, the commands that only show or
// change settings. Only the functions named here are ever called, so the program links
// none of these libraries and the forwarders stand in for them.
//
// Each forwarder has the signature the library's own header declares (the compiler
// refuses any other for a C function of that name), and looks its function up once.
#include "mailfilter/engine/mime/library_functions.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailfilter/engine/mime/mime_library.h"
#include "platform/shared_library.h"

namespace mime {
namespace {

struct Libraries {
  // GMime's handle finds GLib's and GObject's functions too: they are its dependencies.
  platform::SharedLibrary gmime{"libgmime-3.0.so.0"};
  platform::SharedLibrary xml{"libxml2.so.2"};
};

Libraries& Opened() {
  static Libraries libraries;
  return libraries;
}

platform::SharedLibrary& LibraryFor(const char* name) {
  const bool xml = name[0] == 'x' || name[0] == 'h';  // xml... and html...
  return xml ? Opened().xml : Opened().gmime;
}

// A library that cannot be loaded (or lacks a function) was found missing before any
// message was read (LibraryProblem); a call that still comes ends the program, as the
// dynamic loader would have at its start.
template <typename Function>
Function* Required(const char* name) {
  platform::SharedLibrary& library = LibraryFor(name);
  Function* function = nullptr;
  if (!library.Take(&function, name)) {
    std::fprintf(stderr, "mailfilter: %s\n", library.Problem().c_str());
    std::_Exit(127);
  }
  return function;
}

}  // namespace

std::string LibraryProblem() {
  for (platform::SharedLibrary* library : {&Opened().gmime, &Opened().xml})
    if (!library->Usable()) return "the MIME library is missing: " + library->Problem();
  return {};
}

}  // namespace mime

// Hidden: a forwarder is this program's own. A test that links GLib itself makes the
// linker export the program's functions of GLib's names, and GLib's own calls would then
// come to them (and from there, while GMime is being opened, back to its opening).
#define VANTREL_FORWARD(Return, name, params, args)                            \
  __attribute__((visibility("hidden"))) Return name params {                   \
    static decltype(&name) const real = mime::Required<decltype(name)>(#name); \
    return real args;                                                          \
  }

extern "C" {
VANTREL_FORWARD(GType, g_mime_application_pkcs7_mime_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_content_disposition_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_content_type_get_type, (), ())
VANTREL_FORWARD(gboolean, g_mime_content_type_is_type,
                (GMimeContentType * content_type, const char* type, const char* subtype),
                (content_type, type, subtype))
VANTREL_FORWARD(GMimeContentEncoding, g_mime_data_wrapper_get_encoding,
                (GMimeDataWrapper * wrapper), (wrapper))
VANTREL_FORWARD(GMimeStream*, g_mime_data_wrapper_get_stream, (GMimeDataWrapper * wrapper),
                (wrapper))
VANTREL_FORWARD(GType, g_mime_data_wrapper_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_filter_basic_get_type, (), ())
VANTREL_FORWARD(GMimeFilter*, g_mime_filter_basic_new,
                (GMimeContentEncoding encoding, gboolean encode), (encoding, encode))
VANTREL_FORWARD(GType, g_mime_filter_charset_get_type, (), ())
VANTREL_FORWARD(GMimeFilter*, g_mime_filter_charset_new,
                (const char* from_charset, const char* to_charset), (from_charset, to_charset))
VANTREL_FORWARD(GType, g_mime_filter_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_header_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_header_list_get_type, (), ())
VANTREL_FORWARD(void, g_mime_init, (), ())
VANTREL_FORWARD(const char*, g_mime_message_get_message_id, (GMimeMessage * message), (message))
VANTREL_FORWARD(GMimeObject*, g_mime_message_get_mime_part, (GMimeMessage * message), (message))
VANTREL_FORWARD(const char*, g_mime_message_get_subject, (GMimeMessage * message), (message))
VANTREL_FORWARD(GType, g_mime_message_get_type, (), ())
VANTREL_FORWARD(GMimeMessage*, g_mime_message_part_get_message, (GMimeMessagePart * part), (part))
VANTREL_FORWARD(GType, g_mime_message_part_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_message_partial_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_multipart_encrypted_get_type, (), ())
VANTREL_FORWARD(int, g_mime_multipart_get_count, (GMimeMultipart * multipart), (multipart))
VANTREL_FORWARD(GMimeObject*, g_mime_multipart_get_part, (GMimeMultipart * multipart, int index),
                (multipart, index))
VANTREL_FORWARD(GType, g_mime_multipart_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_multipart_signed_get_type, (), ())
VANTREL_FORWARD(const char*, g_mime_object_get_content_disposition_parameter,
                (GMimeObject * object, const char* name), (object, name))
VANTREL_FORWARD(GMimeContentType*, g_mime_object_get_content_type, (GMimeObject * object), (object))
VANTREL_FORWARD(const char*, g_mime_object_get_content_type_parameter,
                (GMimeObject * object, const char* name), (object, name))
VANTREL_FORWARD(GType, g_mime_object_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_param_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_param_list_get_type, (), ())
VANTREL_FORWARD(GMimeMessage*, g_mime_parser_construct_message,
                (GMimeParser * parser, GMimeParserOptions* options), (parser, options))
VANTREL_FORWARD(GMimeObject*, g_mime_parser_construct_part,
                (GMimeParser * parser, GMimeParserOptions* options), (parser, options))
VANTREL_FORWARD(GType, g_mime_parser_get_type, (), ())
VANTREL_FORWARD(GMimeParser*, g_mime_parser_new_with_stream, (GMimeStream * stream), (stream))
VANTREL_FORWARD(GMimeParserOptions*, g_mime_parser_options_new, (), ())
VANTREL_FORWARD(void, g_mime_parser_options_set_fallback_charsets,
                (GMimeParserOptions * options, const char** charsets), (options, charsets))
VANTREL_FORWARD(void, g_mime_parser_options_set_parameter_compliance_mode,
                (GMimeParserOptions * options, GMimeRfcComplianceMode mode), (options, mode))
VANTREL_FORWARD(void, g_mime_parser_options_set_rfc2047_compliance_mode,
                (GMimeParserOptions * options, GMimeRfcComplianceMode mode), (options, mode))
VANTREL_FORWARD(void, g_mime_parser_set_format, (GMimeParser * parser, GMimeFormat format),
                (parser, format))
VANTREL_FORWARD(GMimeDataWrapper*, g_mime_part_get_content, (GMimePart * mime_part), (mime_part))
VANTREL_FORWARD(GMimeContentEncoding, g_mime_part_get_content_encoding, (GMimePart * mime_part),
                (mime_part))
VANTREL_FORWARD(GType, g_mime_part_get_type, (), ())
VANTREL_FORWARD(int, g_mime_stream_filter_add, (GMimeStreamFilter * stream, GMimeFilter* filter),
                (stream, filter))
VANTREL_FORWARD(GType, g_mime_stream_filter_get_type, (), ())
VANTREL_FORWARD(GMimeStream*, g_mime_stream_filter_new, (GMimeStream * stream), (stream))
VANTREL_FORWARD(GType, g_mime_stream_get_type, (), ())
VANTREL_FORWARD(GType, g_mime_stream_mem_get_type, (), ())
VANTREL_FORWARD(GMimeStream*, g_mime_stream_mem_new_with_buffer, (const char* buffer, size_t len),
                (buffer, len))
VANTREL_FORWARD(GMimeStream*, g_mime_stream_mem_new_with_byte_array, (GByteArray * array), (array))
VANTREL_FORWARD(void, g_mime_stream_mem_set_owner, (GMimeStreamMem * mem, gboolean owner),
                (mem, owner))
VANTREL_FORWARD(ssize_t, g_mime_stream_read, (GMimeStream * stream, char* buf, size_t len),
                (stream, buf, len))
VANTREL_FORWARD(int, g_mime_stream_reset, (GMimeStream * stream), (stream))
VANTREL_FORWARD(GType, g_mime_text_part_get_type, (), ())
VANTREL_FORWARD(char*, g_mime_utils_decode_8bit,
                (GMimeParserOptions * options, const char* text, size_t len), (options, text, len))
VANTREL_FORWARD(char*, g_mime_utils_header_decode_text,
                (GMimeParserOptions * options, const char* text), (options, text))
VANTREL_FORWARD(htmlParserCtxtPtr, htmlCreatePushParserCtxt,
                (htmlSAXHandlerPtr sax, void* user_data, const char* chunk, int size,
                 const char* filename, xmlCharEncoding enc),
                (sax, user_data, chunk, size, filename, enc))
VANTREL_FORWARD(int, htmlCtxtUseOptions, (htmlParserCtxtPtr ctxt, int options), (ctxt, options))
VANTREL_FORWARD(void, htmlFreeParserCtxt, (htmlParserCtxtPtr ctxt), (ctxt))
VANTREL_FORWARD(int, htmlParseChunk,
                (htmlParserCtxtPtr ctxt, const char* chunk, int size, int terminate),
                (ctxt, chunk, size, terminate))
VANTREL_FORWARD(GType, internet_address_get_type, (), ())
VANTREL_FORWARD(GType, internet_address_group_get_type, (), ())
VANTREL_FORWARD(GType, internet_address_list_get_type, (), ())
VANTREL_FORWARD(GType, internet_address_mailbox_get_type, (), ())
VANTREL_FORWARD(void, xmlInitParser, (), ())
VANTREL_FORWARD(void, xmlStopParser, (xmlParserCtxtPtr ctxt), (ctxt))
VANTREL_FORWARD(gint, g_ascii_strcasecmp, (const gchar* s1, const gchar* s2), (s1, s2))
VANTREL_FORWARD(gint, g_ascii_strncasecmp, (const gchar* s1, const gchar* s2, gsize n), (s1, s2, n))
VANTREL_FORWARD(GByteArray*, g_byte_array_append,
                (GByteArray * array, const guint8* data, guint len), (array, data, len))
VANTREL_FORWARD(GByteArray*, g_byte_array_new, (), ())
VANTREL_FORWARD(GByteArray*, g_byte_array_set_size, (GByteArray * array, guint length),
                (array, length))
VANTREL_FORWARD(GByteArray*, g_byte_array_sized_new, (guint reserved_size), (reserved_size))
VANTREL_FORWARD(void, g_byte_array_unref, (GByteArray * array), (array))
VANTREL_FORWARD(void, g_free, (gpointer mem), (mem))
VANTREL_FORWARD(void, g_object_unref, (gpointer object), (object))
VANTREL_FORWARD(GTypeInstance*, g_type_check_instance_cast,
                (GTypeInstance * instance, GType iface_type), (instance, iface_type))
VANTREL_FORWARD(gboolean, g_type_check_instance_is_a, (GTypeInstance * instance, GType iface_type),
                (instance, iface_type))
VANTREL_FORWARD(gpointer, g_type_class_ref, (GType type), (type))
VANTREL_FORWARD(gboolean, g_type_test_flags, (GType type, guint flags), (type, flags))
VANTREL_FORWARD(gchar*, g_utf8_make_valid, (const gchar* str, gssize len), (str, len))
VANTREL_FORWARD(gboolean, g_utf8_validate, (const gchar* str, gssize max_len, const gchar** end),
                (str, max_len, end))
}  // extern "C"
