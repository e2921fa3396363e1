// libxml2's HTML parser in SAX mode: it forgives every kind of broken markup as a browser
// does, and keeps no document tree, so memory stays small whatever the input.
#include "mailfilter/engine/mime/html_text.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstring>

#include "mailfilter/engine/mime/mime_library.h"
#include "mailfilter/engine/mime/utf8_text.h"

namespace mime {
namespace {

// The input goes to the parser in pieces of this size, so that reaching maxBytes can
// stop the parse before the rest is read.
constexpr size_t kChunk = 64 * 1024;

bool IsOneOf(const xmlChar* name, std::initializer_list<const char*> names) {
  const char* n = reinterpret_cast<const char*>(name);
  return std::any_of(names.begin(), names.end(),
                     [n](const char* candidate) { return std::strcmp(n, candidate) == 0; });
}

bool IsHidden(const xmlChar* name) {
  return IsOneOf(name, {"head", "script", "style", "template", "title"});
}

bool EndsLine(const xmlChar* name) {
  return IsOneOf(
      name, {"br",      "p",       "div",    "li",     "tr",   "td",         "th",     "h1",
             "h2",      "h3",      "h4",     "h5",     "h6",   "table",      "ul",     "ol",
             "dl",      "dt",      "dd",     "hr",     "pre",  "blockquote", "center", "address",
             "section", "article", "header", "footer", "form", "option",     "body"});
}

struct Collector {
  htmlParserCtxtPtr context = nullptr;
  std::string text;
  size_t maxBytes = 0;
  int hidden = 0;             // depth inside elements that are not shown
  bool pendingSpace = false;  // white space seen since the last character
  bool pendingBreak = false;
  bool full = false;

  void Break() {
    if (!text.empty()) pendingBreak = true;
  }

  void Append(const char* data, size_t length) {
    for (size_t i = 0; i < length && !full; ++i) {
      unsigned char c = static_cast<unsigned char>(data[i]);
      // A no-break space (C2 A0 in UTF-8) reads as a space.
      bool nbsp = c == 0xC2 && i + 1 < length && static_cast<unsigned char>(data[i + 1]) == 0xA0;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || nbsp) {
        if (!text.empty()) pendingSpace = true;
        if (nbsp) ++i;
        continue;
      }
      if (pendingBreak) {
        text += '\n';
      } else if (pendingSpace) {
        text += ' ';
      }
      pendingBreak = pendingSpace = false;
      text += static_cast<char>(c);
      if (text.size() > maxBytes) {
        full = true;
        xmlStopParser(context);
      }
    }
  }
};

Collector& Of(void* user) { return *static_cast<Collector*>(user); }

void OnStart(void* user, const xmlChar* name, const xmlChar**) {
  Collector& c = Of(user);
  if (IsHidden(name)) ++c.hidden;
  if (EndsLine(name)) c.Break();
}

void OnEnd(void* user, const xmlChar* name) {
  Collector& c = Of(user);
  if (IsHidden(name) && c.hidden > 0) --c.hidden;
  if (EndsLine(name)) c.Break();
}

void OnText(void* user, const xmlChar* text, int length) {
  Collector& c = Of(user);
  if (c.hidden == 0 && length > 0)
    c.Append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

// Script and style content: never shown.
void OnRawText(void*, const xmlChar*, int) {}

}  // namespace

std::string HtmlVisibleText(std::string_view html, size_t maxBytes) {
  ParserOptions();  // libxml2 set up
  if (maxBytes == 0) return {};
  htmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.startElement = OnStart;
  sax.endElement = OnEnd;
  sax.characters = OnText;
  // White space between two elements ("<b>free</b> <i>offer</i>") separates words too.
  sax.ignorableWhitespace = OnText;
  sax.cdataBlock = OnRawText;
  Collector collector;
  collector.maxBytes = maxBytes;
  htmlParserCtxtPtr context =
      htmlCreatePushParserCtxt(&sax, &collector, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
  if (!context) return {};
  collector.context = context;
  htmlCtxtUseOptions(context, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                  HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
  for (size_t at = 0; at < html.size() && !collector.full;) {
    size_t length = std::min(kChunk, html.size() - at);
    htmlParseChunk(context, html.data() + at, static_cast<int>(length), 0);
    at += length;
  }
  if (!collector.full) htmlParseChunk(context, nullptr, 0, 1);
  htmlFreeParserCtxt(context);
  CutUtf8(collector.text, maxBytes);
  return std::move(collector.text);
}

}  // namespace mime
