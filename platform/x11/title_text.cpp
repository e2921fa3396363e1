#include "platform/x11/title_text.h"

namespace platform::x11 {
namespace {

void AppendLatin1(std::string& out, unsigned char c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offset of the character after the first count characters.
size_t OffsetOfChar(std::string_view utf8, size_t count) {
  size_t i = 0;
  while (i < utf8.size() && count > 0) {
    ++i;
    while (i < utf8.size() && IsContinuation(static_cast<unsigned char>(utf8[i]))) ++i;
    --count;
  }
  return i;
}

// ESC followed by its intermediate bytes (0x20-0x2F) and one final byte.
size_t SkipEscape(std::string_view bytes, size_t i) {
  ++i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  return i < bytes.size() ? i + 1 : i;
}

std::string DecodeCompoundText(std::string_view bytes) {
  constexpr std::string_view kUtf8Start = "\x1b%G";
  constexpr std::string_view kUtf8End = "\x1b%@";
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.substr(i, 3) == kUtf8Start) {
      size_t end = bytes.find(kUtf8End, i + 3);
      if (end == std::string_view::npos) end = bytes.size();
      out.append(bytes.substr(i + 3, end - i - 3));
      i = end == bytes.size() ? end : end + 3;
    } else if (bytes[i] == '\x1b') {
      i = SkipEscape(bytes, i);
    } else {
      AppendLatin1(out, static_cast<unsigned char>(bytes[i++]));
    }
  }
  return out;
}

}  // namespace

std::string DecodeTitle(std::string_view bytes, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return std::string(bytes);
    case TextEncoding::CompoundText:
      return DecodeCompoundText(bytes);
    case TextEncoding::Latin1:
      break;
  }
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendLatin1(out, static_cast<unsigned char>(c));
  return out;
}

bool ToLatin1(std::string_view utf8, std::string* latin1) {
  latin1->clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      latin1->push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               IsContinuation(static_cast<unsigned char>(utf8[i + 1]))) {
      const auto next = static_cast<unsigned char>(utf8[++i]);
      latin1->push_back(static_cast<char>(((c & 0x03) << 6) | (next & 0x3F)));
    } else {
      return false;
    }
  }
  return true;
}

size_t CharCount(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += IsContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return n;
}

std::string FirstChars(std::string_view utf8, size_t maxChars) {
  return std::string(utf8.substr(0, OffsetOfChar(utf8, maxChars)));
}

std::string WithoutFirstChars(std::string_view utf8, size_t count) {
  return std::string(utf8.substr(OffsetOfChar(utf8, count)));
}

}  // namespace platform::x11
