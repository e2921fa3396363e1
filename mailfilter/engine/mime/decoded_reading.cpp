#include "mailfilter/engine/mime/decoded_reading.h"

#include <cstring>
#include <utility>

#include "mailfilter/engine/mime/html_text.h"
#include "mailfilter/engine/mime/mime_library.h"
#include "mailfilter/engine/mime/parser_input.h"
#include "mailfilter/engine/mime/part_text.h"
#include "mailfilter/engine/mime/utf8_text.h"

namespace mime {
namespace {

// GObject references released at the end of a scope.
template <typename T>
struct Ref {
  T* object;
  explicit Ref(T* o) : object(o) {}
  ~Ref() {
    if (object) g_object_unref(object);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

class Reader {
 public:
  Reader(const ReadingLimits& limits, DecodedReading& out) : limits_(limits), out_(out) {}

  // Every object under root, depth first and in order, without recursion: the depth is
  // whatever the message makes it.
  void Walk(GMimeObject* root) {
    std::vector<std::pair<GMimeObject*, size_t>> pending{{root, 0}};
    while (!pending.empty()) {
      auto [object, depth] = pending.back();
      pending.pop_back();
      if (!object) continue;
      if (depth > limits_.maxDepth) {
        out_.cut = true;
        continue;
      }
      AddFileNames(object);
      if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        // Pushed last to first, so that the first child comes off first.
        for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
          pending.emplace_back(g_mime_multipart_get_part(multipart, i), depth + 1);
      } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner) pending.emplace_back(g_mime_message_get_mime_part(inner), depth + 1);
      } else if (GMIME_IS_TEXT_PART(object)) {
        AddText(GMIME_PART(object));
      }
    }
  }

 private:
  void AddFileNames(GMimeObject* object) {
    // Both places a name can stand (RFC 2231 and RFC 2047 forms decoded by GMime): a part
    // that names itself a.pdf in one and a.exe in the other is opened as one of them.
    const char* names[] = {g_mime_object_get_content_disposition_parameter(object, "filename"),
                           g_mime_object_get_content_type_parameter(object, "name")};
    std::string first;
    for (const char* name : names) {
      if (!name) continue;
      std::string extension = ExtensionOf(name);
      if (extension.empty() || extension == first) continue;
      if (first.empty()) first = extension;
      out_.extensions.push_back(std::move(extension));
    }
  }

  void AddText(GMimePart* part) {
    if (used_ >= limits_.maxTextBytes) {
      out_.cut = true;
      return;
    }
    const size_t room = limits_.maxTextBytes - used_;
    bool verbatim = false;
    std::string text = PartText(part, room, &verbatim);
    GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
    if (type && g_mime_content_type_is_type(type, "text", "html")) {
      text = HtmlVisibleText(text, room);
      verbatim = false;
    }
    // Converting to UTF-8 can make a text longer than what was read.
    if (text.size() > room) {
      CutUtf8(text, room);
      out_.cut = true;
    }
    used_ += text.size();
    out_.texts.push_back(std::move(text));
    out_.verbatim.push_back(verbatim);
  }

  const ReadingLimits& limits_;
  DecodedReading& out_;
  size_t used_ = 0;
};

// The bytes GMime parses, one array per thread, emptied for each message; memory beyond
// a large message's is given back at once.
GByteArray* ThreadInputBuffer() {
  struct Buffer {
    GByteArray* array = g_byte_array_new();
    ~Buffer() { g_byte_array_unref(array); }
  };
  thread_local Buffer buffer;
  constexpr guint kKeep = 1u << 20;
  if (buffer.array->len > kKeep) {
    g_byte_array_unref(buffer.array);
    buffer.array = g_byte_array_new();
  }
  return buffer.array;
}

}  // namespace

std::string ExtensionOf(std::string_view fileName) {
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  return AsciiLower(fileName.substr(dot + 1));
}

DecodedReading ReadDecoded(std::string_view message, const ReadingLimits& limits) {
  DecodedReading reading;
  GMimeParserOptions* options = ParserOptions();
  const InputLimits input{limits.maxStructureLines, limits.maxEncodedRunBytes,
                          limits.maxEncodedBytes};
  // The parser's parts refer to the array (persistent stream) instead of making copies of
  // their own. The array is the thread's: its memory, touched once, serves every message
  // the thread reads, and no object that refers to it outlives this call.
  GByteArray* text = ThreadInputBuffer();
  ParserInputInto(message, input, text, &reading.cut);
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(text));
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.object), FALSE);
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.object));
  g_mime_parser_set_format(parser.object, GMIME_FORMAT_MESSAGE);
  Ref<GMimeMessage> parsed(g_mime_parser_construct_message(parser.object, options));
  if (!parsed.object) return reading;
  // Decoded by GMime with the options' fallback charsets for undeclared 8-bit bytes.
  if (const char* subject = g_mime_message_get_subject(parsed.object))
    reading.subject = Utf8OrWindows1252(subject);
  Reader(limits, reading).Walk(g_mime_message_get_mime_part(parsed.object));
  return reading;
}

}  // namespace mime
