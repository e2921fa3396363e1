// The IMAP fetch: "Fn UID FETCH set (UID FLAGS BODY.PEEK[])", BODY.PEEK so that mail the
// filter keeps stays unread for the user's own client. The first messages go one to a
// command; after them, sets of UIDs sized so that a set of messages as large as the
// largest seen stays small in memory. The commands of the next messages are sent while
// the replies to the current one are read.
//
// Each FETCH in flight carries a tag of its own, and a server may complete them in any
// order and send the untagged responses of all of them before the completions (Dovecot
// does). So the responses are read one at a time: a tagged line completes the FETCH of
// its tag, and a "* n FETCH" response goes to the message whose UID its UID item names,
// if that message's FETCH is in flight (sequence numbers are not trusted); any other (an
// unsolicited flag update, a response for a message nobody asked for) is never taken for
// a message. A message's text is what a one-message exchange would have read of it: its
// FETCH responses, then the tagged line, with the tag its one-message command would have
// had. A message of a set the server refused, or sent nothing of, is asked for again on
// its own, so that what the server says of one message counts for that message only.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "mailfilter/engine/imap/imap_client.h"
#include "mailfilter/engine/imap/imap_uid_set.h"
#include "platform/ascii_case.h"

namespace engine {
namespace {

std::string FetchCommand(const std::string& tag, const std::string& set) {
  return tag + " UID FETCH " + set + " (UID FLAGS BODY.PEEK[])\r\n";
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
  tagNumbers_.erase(index);
  return true;
}

bool ImapClient::FetchOne(uint32_t uid, FetchReply* reply) {
  std::lock_guard lock(conversation_.ExchangeMutex());
  const size_t index = SIZE_MAX;  // no place among the check's own fetches
  const int number = ++tagsUsed_['F'];
  if (!conversation_.Send(NoteFetch("F" + std::to_string(number), number, {{index}, {uid}}))) {
    conversation_.EndAtOnce(conversation_.LostWhy());
    return false;
  }
  if (!ReadFetchReplies(index)) return false;
  *reply = std::move(fetched_[index]);
  fetched_.erase(index);
  completed_.erase(index);
  tagNumbers_.erase(index);
  return true;
}

void ImapClient::ForgetFetches() {
  wanted_ = nullptr;
  nextFetch_ = 0;
  fetchesInFlight_.clear();
  uidsInFlight_.clear();
  messagesInFlight_ = 0;
  fetched_.clear();
  completed_.clear();
  tagNumbers_.clear();
  largestSeen_ = 0;
}

std::string ImapClient::NoteFetch(const std::string& tag, int number, InFlight sent) {
  for (size_t k = 0; k < sent.indices.size(); ++k) {
    const size_t index = sent.indices[k];
    fetched_[index] = {};
    completed_[index] = false;
    tagNumbers_[index] = number + static_cast<int>(k);
    uidsInFlight_[sent.uids[k]] = index;
  }
  messagesInFlight_ += sent.indices.size();
  std::string command = FetchCommand(tag, UidSetText(sent.uids));
  fetchesInFlight_[tag] = std::move(sent);
  return command;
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
      // A tag no FETCH of ours carries is let go.
      if (fetchesInFlight_.count(tag) && !CompleteFetch(tag, reader.Text())) return false;
      continue;
    }
    FetchReply* part = nullptr;
    if (IsFetchResponse(reader.Text())) {
      auto sent = uidsInFlight_.find(FetchResponseUid(reader.Text()));
      if (sent != uidsInFlight_.end()) part = &fetched_[sent->second];
    }
    if (!part) {
      skipped += reader.Text().size();
      if (skipped > maxSkipped) {
        c.EndAtOnce("reply too long");
        return false;
      }
      continue;
    }
    largestSeen_ = std::max(largestSeen_, reader.FirstLiteralSize());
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

bool ImapClient::CompleteFetch(const std::string& tag, const std::string& taggedLine) {
  auto found = fetchesInFlight_.find(tag);
  const InFlight done = std::move(found->second);
  fetchesInFlight_.erase(found);
  messagesInFlight_ -= done.indices.size();
  const bool ok = TaggedLineOk(taggedLine);
  const std::string status = taggedLine.substr(tag.size());
  std::string again;
  for (size_t k = 0; k < done.indices.size(); ++k) {
    const size_t index = done.indices[k];
    uidsInFlight_.erase(done.uids[k]);
    FetchReply& part = fetched_[index];
    if (done.indices.size() > 1 && !part.drained && (!ok || part.firstLiteral < 0)) {
      again += NoteFetch(NextTag('R'), tagNumbers_[index], {{index}, {done.uids[k]}});
      continue;
    }
    part.taggedOk = ok;
    part.text += "F" + std::to_string(tagNumbers_[index]) + status;
    completed_[index] = true;
  }
  if (again.empty() || conversation_.Send(again)) return true;
  conversation_.EndAtOnce(conversation_.LostWhy());
  return false;
}

size_t ImapClient::NextSetSize() const {
  const int64_t largest = std::max<int64_t>(largestSeen_, 1);
  return static_cast<size_t>(std::clamp<int64_t>(kSetBytes / largest, 1, kMaxSet));
}

// index's FETCH, if not sent yet, and those of the following messages while the window
// has room, in one write. The window is refilled once half of it is free rather than one
// command per message: the server is woken, and the client writes, once every few
// messages, while the FETCHes left in flight keep it busy meanwhile.
bool ImapClient::SendFetchesAhead(size_t index, const std::vector<uint32_t>& uids) {
  if (nextFetch_ > index &&
      (fetchesInFlight_.size() > kFetchWindow / 2 || messagesInFlight_ > kMessagesInFlight / 2))
    return true;
  std::string commands;
  while (nextFetch_ < uids.size() && fetchesInFlight_.size() < kFetchWindow &&
         (nextFetch_ <= index || messagesInFlight_ < kMessagesInFlight)) {
    const size_t size = nextFetch_ < kSingleFetches ? 1 : NextSetSize();
    InFlight set;
    for (; nextFetch_ < uids.size() && set.indices.size() < size; ++nextFetch_) {
      // Judged from what was remembered: its text is not fetched.
      if (wanted_ && !wanted_(nextFetch_) && nextFetch_ != index) continue;
      set.indices.push_back(nextFetch_);
      set.uids.push_back(uids[nextFetch_]);
    }
    if (set.indices.empty()) break;
    const int number = tagsUsed_['F'] + 1;
    tagsUsed_['F'] += static_cast<int>(set.indices.size());
    commands += NoteFetch("F" + std::to_string(number), number, std::move(set));
  }
  return commands.empty() || conversation_.Send(commands);
}

}  // namespace engine
