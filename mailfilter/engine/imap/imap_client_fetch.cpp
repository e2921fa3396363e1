// The IMAP fetch: "A654 FETCH n (FLAGS BODY.PEEK[])" per message, BODY.PEEK so that mail
// the filter keeps stays unread for the user's own client, with the next few FETCHes sent
// while the reply to the current one is read.
//
// A server may answer FETCHes sent together with all their untagged responses first and
// the tagged completions after (Dovecot does), so the responses are read one at a time and
// each "* n FETCH" goes to message n. A message's text is what a one-at-a-time exchange
// would have read: its untagged responses, then the tagged line.
#include <cctype>
#include <string>
#include <string_view>

#include "mailfilter/engine/imap/imap_client.h"
#include "platform/ascii_case.h"

namespace engine {
namespace {

std::string FetchCommand(int number) {
  return "A654 FETCH " + std::to_string(number) + " (FLAGS BODY.PEEK[])\r\n";
}

// n of a "* n FETCH" response; -1 for any other response.
int FetchResponseNumber(std::string_view text) {
  if (!text.starts_with("* ")) return -1;
  size_t at = 2;
  long long number = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at < 12; ++at)
    number = number * 10 + (text[at] - '0');
  if (at == 2) return -1;
  constexpr std::string_view kFetch = " FETCH";
  if (!platform::EqualsIgnoringCase(text.substr(at, kFetch.size()), kFetch)) return -1;
  return number > INT32_MAX ? -1 : static_cast<int>(number);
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

bool ImapClient::Fetch(int number, int last, FetchReply* reply) {
  std::lock_guard lock(conversation_.ExchangeMutex());
  *reply = {};
  if (auto ahead = fetchedAhead_.find(number); ahead != fetchedAhead_.end()) {
    *reply = std::move(ahead->second);
    fetchedAhead_.erase(ahead);
  }
  return ReadFetchReply(number, last, reply);
}

void ImapClient::ForgetFetches() {
  nextFetch_ = 1;
  fetchedAhead_.clear();
}

bool ImapClient::ReadFetchReply(int number, int last, FetchReply* mine) {
  Conversation& c = conversation_;
  if (!SendFetchesAhead(number, last)) {
    c.EndAtOnce(c.LostWhy());
    return false;
  }
  ImapReplyReader reader = ImapReplyReader::OneResponse("A654", Limits());
  for (;; reader.NextResponse()) {
    const Conversation::Wire wire = c.Read(reader);
    if (wire != Conversation::Wire::Ok) {
      c.EndAtOnce(wire == Conversation::Wire::TooLong ? reader.Why() : c.LostWhy());
      return false;
    }
    // The commands are completed in the order they were sent: this is number's.
    if (!reader.TaggedLine().empty()) {
      mine->taggedOk = reader.TaggedOk();
      mine->text += reader.Text();
      return true;
    }
    const int about = FetchResponseNumber(reader.Text());
    const bool ahead = about > number && about < nextFetch_;
    FetchReply& part = ahead ? fetchedAhead_[about] : *mine;
    Append(part, reader);
    // The bound one reader holds a whole reply to: endless short responses must not
    // grow a message's text past it either.
    const ImapReplyLimits limits = Limits();
    if (part.text.size() > limits.maxText + static_cast<size_t>(limits.maxLiteral)) {
      c.EndAtOnce("reply too long");
      return false;
    }
  }
}

// number's FETCH, if not sent yet, and the following ones while the window has room.
bool ImapClient::SendFetchesAhead(int number, int last) {
  std::string commands;
  for (; nextFetch_ <= last && (nextFetch_ <= number || nextFetch_ - number < kFetchWindow);
       ++nextFetch_)
    commands += FetchCommand(nextFetch_);
  return commands.empty() || conversation_.Send(commands);
}

}  // namespace engine
