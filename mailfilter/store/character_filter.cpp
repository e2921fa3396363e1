#include "mailfilter/store/character_filter.h"

namespace store {

// The character lists name what the filter removes; "-" is allowed and so not listed.
const char* const kInvalidUserNameText =
    "Invalid User Name\n"
    "User name can't contain these chracters \n"
    " ~ ` ! # $ % ^ & ( ) . + = } ] { [ < > ; : ? ' \" / , \\ \n"
    "Invalid chracters have been removed";

const char* const kInvalidServerNameText =
    "Invalid Server Name\n"
    "Mail server name can't contain these chracters \n"
    " ~ ` ! # $ % ^ & * ( ) + = } ] { [ < > ; : ' \" / ? , \\ \n"
    "Invalid chracters have been removed";

namespace {

bool AllowedByLowBits(unsigned char byte, FilterMode mode) {
  const unsigned char k = byte & 0x7F;
  if ((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') || (k >= '0' && k <= '9')) return true;
  if (k == '.' || k == '-') return true;
  return mode == FilterMode::UserName && (k == '_' || k == '@');
}

// The length of the UTF-8 sequence at text[i]: its lead byte's count when every
// continuation byte is there, else 1 (a stray byte is judged alone).
size_t SequenceLength(std::string_view text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0xC0 || lead >= 0xF8) return 1;
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (i + length > text.size()) return 1;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  return length;
}

}  // namespace

FilterResult CharacterFilter(std::string_view text, FilterMode mode,
                             std::string_view extraAllowed) {
  FilterResult result{"", false};
  result.text.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceLength(text, i);
    const std::string_view character = text.substr(i, length);
    const bool extra = length == 1 && extraAllowed.find(text[i]) != std::string_view::npos;
    if (extra || AllowedByLowBits(static_cast<unsigned char>(text[i]), mode)) {
      result.text.append(character);
    } else {
      result.removed = true;
    }
    i += length;
  }
  return result;
}

}  // namespace store
