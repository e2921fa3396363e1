#include "mailfilter/engine/mime/parser_input.h"

#include <algorithm>

namespace mime {
namespace {

// Whether text holds "=?". Most lines of a message hold no "=" at all (base64 has one
// only at its end), so a search for "=" alone decides them quickly.
bool HoldsEncodedWord(std::string_view text) {
  for (size_t at = text.find('='); at != std::string_view::npos; at = text.find('=', at + 1))
    if (at + 1 < text.size() && text[at + 1] == '?') return true;
  return false;
}

// The message's own header fields that the reading uses; the rest (Received, DKIM, To and
// the like, often dozens) would each cost GMime an object for nothing. A line that is no
// "name:" field is left for GMime to judge.
bool Read(std::string_view field) {
  const size_t colon = field.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view name = field.substr(0, colon);
  // RFC 5322 section 4.5.3 (obsolete syntax) allows white space before the colon.
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (name.empty() || name.find_first_of(" \t\r\n") != std::string_view::npos) return true;
  auto startsWith = [&](std::string_view prefix) {
    return name.size() >= prefix.size() &&
           g_ascii_strncasecmp(name.data(), prefix.data(), prefix.size()) == 0;
  };
  auto is = [&](std::string_view wanted) {
    return name.size() == wanted.size() && startsWith(wanted);
  };
  return is("Subject") || is("MIME-Version") || startsWith("Content-");
}

class InputBuilder {
 public:
  InputBuilder(std::string_view message, const InputLimits& limits, GByteArray* out)
      : message_(message), limits_(limits), out_(out) {
    g_byte_array_set_size(out_, 0);
  }

  GByteArray* Build(bool* cut) {
    size_t at = 0;
    while (at < message_.size() && !stopped_) at = TakeRun(at);
    Append(pending_, stopped_ ? stopAt_ : message_.size());
    *cut = cut_ || stopped_;
    return out_;
  }

 private:
  size_t LineEnd(size_t at) const {
    const size_t end = message_.find('\n', at);
    return end == std::string_view::npos ? message_.size() : end + 1;
  }

  // Counts a line that can make a header or a part; false (and the text ends before the
  // line) once there are too many.
  bool CountLine(size_t at, size_t next) {
    std::string_view line = message_.substr(at, next - at);
    if (!line.starts_with("--") && line.find(':') == std::string_view::npos) return true;
    if (++structureLines_ <= limits_.maxStructureLines) return true;
    Stop(at);
    return false;
  }

  // A line and the lines after it that start with white space (a folded header field);
  // returns where the next run starts.
  size_t TakeRun(size_t start) {
    size_t end = LineEnd(start);
    if (!CountLine(start, end)) return end;
    while (end < message_.size() && (message_[end] == ' ' || message_[end] == '\t')) {
      const size_t next = LineEnd(end);
      if (!CountLine(end, next)) break;
      end = next;
    }
    if (stopped_) end = stopAt_;
    const std::string_view run = message_.substr(start, end - start);
    if (inTopHeaders_) {
      if (run == "\r\n" || run == "\n") {
        inTopHeaders_ = false;
      } else if (!Read(run)) {
        Drop(start, end);
        return end;
      }
    }
    if (!HoldsEncodedWord(run)) return end;
    const size_t kept = std::min(run.size(), limits_.maxEncodedRunBytes);
    if (encodedBytes_ + kept > limits_.maxEncodedBytes) {
      Stop(start);
      return end;
    }
    encodedBytes_ += kept;
    if (kept < run.size()) {
      Append(pending_, start + kept);
      g_byte_array_append(out_, reinterpret_cast<const guint8*>("\r\n"), 2);
      pending_ = end;
      cut_ = true;
    }
    return end;
  }

  void Drop(size_t start, size_t end) {
    Append(pending_, start);
    pending_ = end;
  }

  void Append(size_t from, size_t to) {
    if (to > from)
      g_byte_array_append(out_, reinterpret_cast<const guint8*>(message_.data() + from),
                          static_cast<guint>(to - from));
  }

  void Stop(size_t at) {
    if (stopped_) return;
    stopped_ = true;
    stopAt_ = std::max(at, pending_);
  }

  std::string_view message_;
  const InputLimits& limits_;
  GByteArray* out_;
  size_t pending_ = 0;  // the start of what is still to be appended as it is
  size_t structureLines_ = 0;
  size_t encodedBytes_ = 0;
  bool cut_ = false;
  bool stopped_ = false;
  bool inTopHeaders_ = true;  // before the message's first empty line
  size_t stopAt_ = 0;
};

}  // namespace

GByteArray* ParserInput(std::string_view message, const InputLimits& limits, bool* cut) {
  GByteArray* out = g_byte_array_sized_new(static_cast<guint>(message.size()));
  ParserInputInto(message, limits, out, cut);
  return out;
}

void ParserInputInto(std::string_view message, const InputLimits& limits, GByteArray* out,
                     bool* cut) {
  InputBuilder(message, limits, out).Build(cut);
}

}  // namespace mime
