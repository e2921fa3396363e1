// The IMAP fetch: "Fn UID FETCH uid (UID FLAGS BODY.PEEK[])" per message, BODY.PEEK so
// that mail the filter keeps stays unread for the user's own client, with the FETCHes of
// the next messages sent while the reply to the current one is read.
//
// Each FETCH in flight carries a tag of its own, and a server may complete them in any
// order and send the untagged responses of all of them before the completions (Dovecot
// does). So the responses are read one at a time: a tagged line completes the FETCH of
// its tag, and a "* n FETCH" response goes to the message whose UID its UID item names,
// if that message's FETCH is in flight; any other (an unsolicited flag update, a response
// for a message nobody asked for) is never taken for a message. A message's text is what
// a one-at-a-time exchange would have read of it: its FETCH response, then the tagged line.
#include <cstdint>
#include <string>
#include <string_view>

#include "mailfilter/engine/imap/imap_client.h"
#include "platform/ascii_case.h"

namespace engine {
namespace {

std::string FetchCommand(const std::string& tag, uint32_t uid) {
  return tag + " UID FETCH " + std::to_string(uid) + " (UID FLAGS BODY.PEEK[])\r\n";
}

bool IsFetchResponse(std::string_view text) {
  if (!text.starts_with("* ")) return false;
  size_t at = 2;
  while (at < text.size() && at < 14 && text[at] >= '0' && text[at] <= '9') ++at;
  constexpr std::string_view kFetch = " FETCH";
  return at > 2 && platform::EqualsIgnoringCase(text.substr(at, kFetch.size()), kFetch);
}

// A message's own response is moved, not copied; the short ones around it are copied, so
// the reader keeps its room for the next.
void Append(ImapClient::FetchReply& part, ImapReplyReader& reader) {
  if (part.firstLiteral < 0) part.firstLiteral = reader.FirstLiteralSize();
  part.drained = part.drained || reader.LiteralDrained();
  if (part.text.empty() && reader.FirstLiteralSize() >= 0)
    part.text = std::move(reader.Text());
  else
    part.text += reader.Text();
}

}  // namespace

bool ImapClient::Fetch(size_t index, const std::vector<uint32_t>& uids, FetchReply* reply) {
  std::lock_guard lock(conversation_.ExchangeMutex());
  *reply = {};
  if (index >= uids.size()) return true;
  if (!SendFetchesAhead(index, uids)) {
    conversation_.EndAtOnce(conversation_.LostWhy());
    return false;
  }
  if (!ReadFetchReplies(index)) return false;
  *reply = std::move(fetched_[index]);
  fetched_.erase(index);
  completed_.erase(index);
  return true;
}

bool ImapClient::FetchOne(uint32_t uid, FetchReply* reply) {
  std::lock_guard lock(conversation_.ExchangeMutex());
  const size_t index = SIZE_MAX;  // no place among the check's own fetches
  const std::string tag = NextTag('F');
  fetchesInFlight_[tag] = {index, uid};
  fetched_[index] = {};
  completed_[index] = false;
  if (!conversation_.Send(FetchCommand(tag, uid))) {
    conversation_.EndAtOnce(conversation_.LostWhy());
    return false;
  }
  if (!ReadFetchReplies(index)) return false;
  *reply = std::move(fetched_[index]);
  fetched_.erase(index);
  completed_.erase(index);
  return true;
}

void ImapClient::ForgetFetches() {
  wanted_ = nullptr;
  nextFetch_ = 0;
  fetchesInFlight_.clear();
  fetched_.clear();
  completed_.clear();
}

bool ImapClient::ReadFetchReplies(size_t index) {
  Conversation& c = conversation_;
  ImapReplyReader reader = ImapReplyReader::OneResponse("\x01", Limits());
  const ImapReplyLimits limits = Limits();
  // One deadline for all the responses up to the completion, whatever comes between.
  const Deadline deadline = c.MessageDeadline();
  // Responses that belong to no message asked for are let go, but not without end: the
  // bound a whole reply has.
  const size_t maxSkipped = limits.maxText + static_cast<size_t>(limits.maxLiteral);
  size_t skipped = 0;
  for (; !completed_[index]; reader.NextResponse()) {
    const Conversation::Wire wire = c.Read(reader, deadline);
    if (wire != Conversation::Wire::Ok) {
      c.EndAtOnce(wire == Conversation::Wire::TooLong ? reader.Why() : c.LostWhy());
      return false;
    }
    const std::string tag = ResponseTag(reader.Text());
    if (!tag.empty()) {
      auto sent = fetchesInFlight_.find(tag);
      if (sent == fetchesInFlight_.end()) continue;  // no FETCH of ours carries it
      FetchReply& part = fetched_[sent->second.index];
      part.taggedOk = TaggedLineOk(reader.Text());
      part.text += reader.Text();
      completed_[sent->second.index] = true;
      fetchesInFlight_.erase(sent);
      continue;
    }
    FetchReply* part = nullptr;
    if (IsFetchResponse(reader.Text())) {
      const uint32_t uid = FetchResponseUid(reader.Text());
      for (const auto& [sentTag, sent] : fetchesInFlight_)
        if (sent.uid == uid) part = &fetched_[sent.index];
    }
    if (!part) {
      skipped += reader.Text().size();
      if (skipped > maxSkipped) {
        c.EndAtOnce("reply too long");
        return false;
      }
      continue;
    }
    Append(*part, reader);
    // The bound one reader holds a whole reply to: endless short responses must not
    // grow a message's text past it either.
    if (part->text.size() > limits.maxText + static_cast<size_t>(limits.maxLiteral)) {
      c.EndAtOnce("reply too long");
      return false;
    }
  }
  return true;
}

// index's FETCH, if not sent yet, and the following ones while the window has room, in
// one write. The window is refilled once half of it is free rather than one command per
// message: the server is woken, and the client writes, once every few messages, while
// the FETCHes left in flight keep it busy meanwhile.
bool ImapClient::SendFetchesAhead(size_t index, const std::vector<uint32_t>& uids) {
  if (nextFetch_ > index && fetchesInFlight_.size() > kFetchWindow / 2) return true;
  std::string commands;
  for (; nextFetch_ < uids.size() && (nextFetch_ <= index || nextFetch_ - index < kFetchWindow);
       ++nextFetch_) {
    // Judged from what was remembered: its text is not fetched.
    if (wanted_ && !wanted_(nextFetch_) && nextFetch_ != index) continue;
    const std::string tag = NextTag('F');
    commands += FetchCommand(tag, uids[nextFetch_]);
    fetchesInFlight_[tag] = {nextFetch_, uids[nextFetch_]};
  }
  return commands.empty() || conversation_.Send(commands);
}

}  // namespace engine
