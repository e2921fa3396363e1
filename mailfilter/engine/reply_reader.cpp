#include "mailfilter/engine/reply_reader.h"

#include <algorithm>
#include <cctype>

#include "platform/ascii_case.h"

namespace engine {
namespace {

constexpr std::string_view kPop3EndMarker = "\n.\r\n";
// The closing ")" of a FETCH and its tagged completion line, as servers send them.
constexpr size_t kRoomAfterLiteral = 256;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

LineReader::LineReader(size_t maxLine) : maxLine_(maxLine) {}

size_t LineReader::Feed(std::string_view bytes) {
  if (state_ != ReadState::NeedMore) return 0;
  size_t end = bytes.find('\n');
  size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
  if (line_.size() + take > maxLine_) {
    state_ = ReadState::TooLong;
    line_.clear();
    return take;
  }
  line_.append(bytes.substr(0, take));
  if (end != std::string_view::npos) state_ = ReadState::Complete;
  return take;
}

size_t FindPop3EndMarker(std::string_view before, std::string_view chunk) {
  if (before.size() > 3) before.remove_prefix(before.size() - 3);
  // A marker that starts in the bytes before: search them with the chunk's first three.
  std::string seam(before);
  seam.append(chunk.substr(0, 3));
  size_t at = seam.find(kPop3EndMarker);
  if (at != std::string::npos) return at + kPop3EndMarker.size() - before.size();
  at = chunk.find(kPop3EndMarker);
  return at == std::string_view::npos ? at : at + kPop3EndMarker.size();
}

namespace {

// "+OK 2345 octets": the size RFC 1939 suggests servers announce; 0 when there is none.
int64_t AnnouncedOctets(std::string_view statusLine) {
  int64_t octets = 0;
  for (size_t i = 4;
       i < statusLine.size() && std::isdigit(static_cast<unsigned char>(statusLine[i])); ++i) {
    if (octets > (INT64_MAX - 9) / 10) return 0;
    octets = octets * 10 + (statusLine[i] - '0');
  }
  return statusLine.rfind("+OK ", 0) == 0 ? octets : 0;
}

}  // namespace

Pop3MultiLineReader::Pop3MultiLineReader(std::string statusLine, int64_t maxBytes)
    : maxBytes_(maxBytes) {
  // The status line is never the marker's "." line, but its LF may begin the marker.
  tail_ = statusLine.size() > 3 ? statusLine.substr(statusLine.size() - 3) : statusLine;
  count_ = static_cast<int64_t>(statusLine.size());
  // Room for the announced message at once (see ImapReplyReader::EndOfLine), with some to
  // spare for the dot-stuffing and the end line the count leaves out; never more than the
  // largest message kept.
  const int64_t octets = std::min(AnnouncedOctets(statusLine), maxBytes_);
  text_ = std::move(statusLine);
  if (octets > 0)
    text_.reserve(static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(text_.size()) + octets + octets / 64 + 64,
                          std::max<int64_t>(maxBytes_, 0))));
}

void Pop3MultiLineReader::Keep(std::string_view piece) {
  count_ += static_cast<int64_t>(piece.size());
  if (!oversized_ && count_ > maxBytes_) {
    oversized_ = true;
    std::string().swap(text_);  // give the memory back; the rest is only drained
  }
  if (!oversized_) {
    // The string's own growth doubles its room, which past half the cap would hold up to
    // twice the cap for a message without an octet count; here the room grows to the cap
    // at most (the text is never longer, count_ counting all of it). reserve would double
    // a request under twice the room too, so the text moves to a string of the room chosen.
    const size_t needed = text_.size() + piece.size();
    if (needed > text_.capacity()) {
      std::string grown;
      grown.reserve(std::min(std::max(needed, 2 * text_.capacity()),
                             static_cast<size_t>(std::max<int64_t>(maxBytes_, 0))));
      grown.append(text_);
      text_.swap(grown);
    }
    text_.append(piece);
  }
  std::string joined = tail_;
  joined.append(piece.substr(piece.size() > 3 ? piece.size() - 3 : 0));
  tail_ = joined.substr(joined.size() > 3 ? joined.size() - 3 : 0);
}

size_t Pop3MultiLineReader::Feed(std::string_view bytes) {
  if (state_ != ReadState::NeedMore) return 0;
  size_t end = FindPop3EndMarker(tail_, bytes);
  size_t take = end == std::string_view::npos ? bytes.size() : end;
  Keep(bytes.substr(0, take));
  if (end == std::string_view::npos) return take;
  state_ = ReadState::Complete;
  // The announced size is only a hint (RFC 1939 section 7): a server that overstated it
  // must not leave every message it sends holding room for the largest one until the
  // batch. An honest announcement leaves less to spare than this and costs no copy.
  if (text_.capacity() > text_.size() + text_.size() / 32 + 4096) text_.shrink_to_fit();
  return take;
}

int64_t AnnouncedLiteral(std::string_view line) {
  line = WithoutLineEnd(line);
  if (line.empty() || line.back() != '}') return -1;
  size_t open = line.rfind('{');
  if (open == std::string_view::npos) return -1;
  std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  if (digits.empty()) return -1;
  int64_t value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    if (value > (INT64_MAX - 9) / 10) return -2;
    value = value * 10 + (c - '0');
  }
  return value;
}

ImapReplyReader::ImapReplyReader(std::string tag, ImapReplyLimits limits, bool stopAtContinuation)
    : tag_(std::move(tag) + " "), limits_(limits), stopAtContinuation_(stopAtContinuation) {}

ImapReplyReader ImapReplyReader::OneResponse(std::string tag, ImapReplyLimits limits) {
  ImapReplyReader reader(std::move(tag), limits);
  reader.oneResponse_ = true;
  return reader;
}

void ImapReplyReader::NextResponse() {
  text_.clear();
  line_.clear();
  atLineStart_ = true;
  inLiteral_ = drainingLiteral_ = drained_ = continuation_ = false;
  literalLeft_ = 0;
  firstLiteral_ = -1;
  taggedLine_.clear();
  why_.clear();
  state_ = ReadState::NeedMore;
}

bool ImapReplyReader::TaggedOk() const {
  return StartsWithNoCase(
      std::string_view(taggedLine_).substr(std::min(tag_.size(), taggedLine_.size())), "OK");
}

void ImapReplyReader::Fail(const char* why) {
  state_ = ReadState::TooLong;
  why_ = why;
  std::string().swap(text_);
  line_.clear();
}

size_t ImapReplyReader::Feed(std::string_view bytes) {
  size_t taken = 0;
  while (state_ == ReadState::NeedMore && taken < bytes.size()) {
    std::string_view rest = bytes.substr(taken);
    taken += inLiteral_ ? FeedLiteral(rest) : FeedLine(rest);
  }
  return taken;
}

size_t ImapReplyReader::FeedLiteral(std::string_view bytes) {
  size_t take = static_cast<size_t>(std::min<int64_t>(literalLeft_, bytes.size()));
  if (!drainingLiteral_) {
    if (text_.size() + take > limits_.maxText + static_cast<size_t>(limits_.maxLiteral)) {
      Fail("reply too long");
      return take;
    }
    text_.append(bytes.substr(0, take));
  }
  literalLeft_ -= static_cast<int64_t>(take);
  if (literalLeft_ == 0) {
    inLiteral_ = false;
    drainingLiteral_ = false;
    atLineStart_ = false;  // what follows a literal continues the line it began in
  }
  return take;
}

size_t ImapReplyReader::FeedLine(std::string_view bytes) {
  size_t end = bytes.find('\n');
  size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
  if (line_.size() + take > limits_.maxLine) {
    Fail("reply line too long");
    return take;
  }
  line_.append(bytes.substr(0, take));
  if (end != std::string_view::npos) EndOfLine();
  return take;
}

void ImapReplyReader::EndOfLine() {
  // The line is worked on in place and its room kept for the next one: a reply of many
  // short lines then costs no allocation per line.
  struct ClearAfter {
    std::string& line;
    ~ClearAfter() { line.clear(); }
  } clear{line_};
  const std::string& line = line_;
  bool lineStart = atLineStart_;
  atLineStart_ = true;
  if (lineStart && line.compare(0, tag_.size(), tag_) == 0) {
    taggedLine_ = line;
    text_.append(line);
    state_ = ReadState::Complete;
    return;
  }
  if (lineStart && stopAtContinuation_ && !line.empty() && line[0] == '+') {
    continuation_ = true;
    text_.append(line);
    state_ = ReadState::Complete;
    return;
  }
  if (text_.size() + line.size() > limits_.maxText + static_cast<size_t>(limits_.maxLiteral))
    return Fail("reply too long");
  text_.append(line);
  int64_t literal = AnnouncedLiteral(line);
  if (literal == -2) return Fail("literal too large");
  if (literal < 0) {
    if (oneResponse_) state_ = ReadState::Complete;
    return;
  }
  if (firstLiteral_ < 0) firstLiteral_ = literal;
  literalLeft_ = literal;
  inLiteral_ = literal > 0;
  atLineStart_ = literal == 0 ? false : atLineStart_;
  drainingLiteral_ = literal > limits_.maxLiteral;
  if (drainingLiteral_) drained_ = true;
  // Room for the literal and the tagged line after it, once: a message grown by doubling
  // is copied several times and kept with up to as much again unused, for every message
  // the batch holds. The announced count is bounded by maxLiteral, and memory reserved
  // for bytes that never come is not touched.
  if (inLiteral_ && !drainingLiteral_)
    text_.reserve(text_.size() + static_cast<size_t>(literal) + kRoomAfterLiteral);
}

}  // namespace engine
