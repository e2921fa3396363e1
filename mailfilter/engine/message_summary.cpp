#include "mailfilter/engine/message_summary.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace engine {
namespace {

constexpr size_t kNotFound = std::string::npos;

// find() that also accepts a start of kNotFound (the result of an earlier failed search),
// so a chain of dependent searches fails as a whole instead of wrapping around.
size_t Find(const std::string& text, std::string_view what, size_t from) {
  if (from == kNotFound || from > text.size()) return kNotFound;
  return text.find(what, from);
}

// The text from at + skip up to end; empty when either end was not found or the two cross
// (a header such as "From:" directly followed by its line break).
std::string Cut(const std::string& text, size_t at, size_t skip, size_t end) {
  if (at == kNotFound || end == kNotFound || end > text.size()) return {};
  if (at > end || end - at < skip) return {};
  return text.substr(at + skip, end - at - skip);
}

// Removes the first occurrence of c at or after from, if there is one.
void EraseFirst(std::string& text, char c, size_t from) {
  size_t at = Find(text, std::string_view(&c, 1), from);
  if (at != kNotFound) text.erase(at, 1);
}

}  // namespace

void MessageSummary::Read(const FetchedMessage& message) {
  SetRaw(ReceivedReply(message), message.size);
}

void MessageSummary::SetRaw(std::string received, int64_t size) {
  raw_ = std::move(received);
  size_ = size;
}

void MessageSummary::Parse() {
  attachments_.clear();
  // The first four characters are "+OK " (POP3) or the start of the untagged FETCH line.
  raw_.erase(0, std::min<size_t>(4, raw_.size()));
  size_t from = Find(raw_, "From", 0);
  ParseSender(from);
  ParseSubject(from);
  ParseDate();
  ParseBody();
  ParseAttachments();
}

void MessageSummary::ParseSender(size_t from) {
  // "From: " is six characters: the word, its colon and one space.
  sender_ = Cut(raw_, from, 6, Find(raw_, "\r\n", from));

  // "Display Name" <address>: drop the quoted name with its "<", then the ">". Without a
  // "<" only the ">" goes ("Al" al@x.example> keeps its name and loses the ">").
  size_t quote = sender_.find('"');
  if (quote != kNotFound) {
    size_t open = sender_.find('<', quote);
    if (open != kNotFound) sender_.erase(quote, open - quote + 1);
    EraseFirst(sender_, '>', quote);
  }
  // Display Name <address> without quotes keeps the name: only the brackets go.
  size_t open = sender_.find('<');
  if (open != kNotFound) {
    sender_.erase(open, 1);
    EraseFirst(sender_, '>', open);
  }

  size_t at = sender_.find('@');
  domain_ = at == kNotFound ? sender_ : sender_.substr(at + 1);
}

void MessageSummary::ParseSubject(size_t from) {
  // The subject is looked for after the "From" match, so a "Subject" line above it is
  // passed over. Without any "From" the search starts at the top.
  size_t at = Find(raw_, "Subject", from == kNotFound ? 0 : from);
  // "Subject: " is nine characters.
  subject_ = Cut(raw_, at, 9, Find(raw_, "\r\n", at));
}

void MessageSummary::ParseDate() {
  size_t at = Find(raw_, "Date", 0);
  // "Date: " is six characters; the next sixteen hold weekday, day, month and year.
  if (at == kNotFound || at + 6 > raw_.size()) {
    date_.clear();
    return;
  }
  date_ = raw_.substr(at + 6, 16);
}

void MessageSummary::ParseBody() {
  size_t boundary = Find(raw_, "boundary", 0);
  if (boundary == kNotFound) {
    size_t id = Find(raw_, "Message-ID:", 0);
    body_ = id == kNotFound ? raw_ : raw_.substr(id);
    return;
  }
  // boundary="----=_NextPart_..." gives the marker "=_NextPart_..."; the body is the first
  // part, from the first marker after the header up to the next one.
  size_t openQuote = Find(raw_, "\"", boundary);
  size_t equals = Find(raw_, "=", openQuote);
  size_t closeQuote = Find(raw_, "\"", equals);
  std::string marker = Cut(raw_, equals, 0, closeQuote);
  body_.clear();
  if (marker.empty()) return;
  size_t first = Find(raw_, marker, closeQuote);
  if (first == kNotFound) return;
  body_ = Cut(raw_, first, 0, Find(raw_, marker, first + marker.size()));
}

void MessageSummary::ParseAttachments() {
  constexpr std::string_view kFileName = "filename=";
  for (size_t at = Find(raw_, kFileName, 0); at != kNotFound;) {
    size_t lineEnd = Find(raw_, "\n", at);
    if (lineEnd == kNotFound) break;
    std::string name = Cut(raw_, at, kFileName.size(), lineEnd);
    // Drop the closing quote and the CR of a quoted name at the end of a CR LF line, then
    // take the last three characters, or what there is of them: a rest of line shorter
    // than five gives fewer than three (and moves the extensions after it off the
    // three-character steps the attachment tests take).
    if (name.size() > 2) {
      const size_t kept = name.size() - 2;
      const size_t take = std::min<size_t>(kept, 3);
      attachments_ += name.substr(kept - take, take);
    }
    at = Find(raw_, kFileName, lineEnd);
  }
}

const std::string& MessageSummary::MakeRepeatKey() {
  repeatKey_ = sender_ + subject_ + std::to_string(size_) + date_;
  return repeatKey_;
}

}  // namespace engine
