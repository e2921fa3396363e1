#include "mailfilter/engine/pop3/pop3_message.h"

#include <limits>
#include <string_view>

namespace engine {
namespace {

constexpr std::string_view kEndLine = ".\r\n";

// Leading decimal digits, 0 when there are none; a number too long for 64 bits stays at
// the largest value instead of wrapping into a small or negative size.
int64_t LeadingNumber(std::string_view text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      return std::numeric_limits<int64_t>::max();
    }
    value = value * 10 + digit;
  }
  return value;
}

// The octets after the status line as received, without the closing "." line. rest is
// the reply without its first four characters.
int64_t ReceivedOctets(std::string_view rest) {
  size_t lineEnd = rest.find('\n');
  if (lineEnd == std::string_view::npos) return 0;
  std::string_view text = rest.substr(lineEnd + 1);
  if (text.ends_with("\r\n.\r\n"))
    text.remove_suffix(3);
  else if (text == kEndLine)
    text = {};
  return static_cast<int64_t>(text.size());
}

// "+OK 2345 octets": the number after the first four characters, up to the first space.
int64_t SizeOf(std::string_view reply) {
  std::string_view rest = reply.substr(std::min<size_t>(4, reply.size()));
  std::string_view head = rest.substr(0, rest.find(' '));
  // RFC 1939 does not oblige a server to name the octet count in RETR's "+OK" line, and
  // some send a bare "+OK". A size of 0 for every message would leave the repeat key only
  // sender, subject and date, so different messages of one thread on one day would be
  // deleted as copies of each other: count the octets that arrived instead.
  if (reply.starts_with("+OK") && (head.empty() || head[0] < '0' || head[0] > '9'))
    return ReceivedOctets(rest);
  return LeadingNumber(head);
}

// Where the message starts and ends in a whole reply; false when reply is not one.
bool FindMessage(std::string_view reply, size_t* start, size_t* end) {
  size_t firstLineEnd = reply.find('\n');
  if (firstLineEnd == std::string_view::npos) return false;
  std::string_view rest = reply.substr(firstLineEnd + 1);
  if (rest.size() < kEndLine.size() || !rest.ends_with(kEndLine)) return false;
  rest.remove_suffix(kEndLine.size());
  // The end line starts a line of its own: at the very start or after an LF.
  if (!rest.empty() && rest.back() != '\n') return false;
  *start = firstLineEnd + 1;
  *end = *start + rest.size();
  return true;
}

// A line of the message that starts with "." had one more put in front of it by the
// server; the text is the body without it, and the frame remembers where it was.
void Unstuff(std::string_view body, FetchedMessage* message) {
  message->text.reserve(body.size());
  for (size_t at = 0; at < body.size();) {
    if (body[at] == '.') {
      message->reply.Edit().droppedDots.push_back(message->text.size());
      ++at;
    }
    size_t end = body.find('\n', at);
    end = end == std::string_view::npos ? body.size() : end + 1;
    message->text.append(body.substr(at, end - at));
    at = end;
  }
}

}  // namespace

FetchedMessage Pop3MessageFromReply(std::string reply, int64_t, MessageHandle handle) {
  FetchedMessage message;
  message.handle = handle;
  message.size = SizeOf(reply);
  size_t start = 0, end = 0;
  if (!FindMessage(reply, &start, &end)) {
    message.reply.Edit().head = std::move(reply);
    return message;
  }
  message.complete = true;
  message.reply.Edit().head = reply.substr(0, start);
  message.reply.Edit().tail = reply.substr(end);
  std::string_view body = std::string_view(reply).substr(start, end - start);
  if (body.starts_with('.') || body.find("\n.") != std::string_view::npos) {
    Unstuff(body, &message);
    return message;
  }
  // Most messages have no stuffed line: the reply's own bytes become the text, moved
  // in place rather than copied.
  reply.resize(end);
  reply.erase(0, start);
  message.text = std::move(reply);
  return message;
}

}  // namespace engine
