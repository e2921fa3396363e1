#include "mailfilter/engine/imap/imap_appended_uid.h"

#include <algorithm>
#include <vector>

#include "mailfilter/engine/imap/imap_client.h"
#include "mailfilter/engine/imap/imap_quote.h"
#include "mailfilter/engine/mime/message_id.h"
#include "platform/ascii_case.h"

namespace engine {
namespace {

// More new messages than this since the APPEND began, and the one appended is not looked
// for among them: fetching all their headers would make the restore a check of its own.
constexpr size_t kMaxCandidates = 20;

// The header lines through the empty line that ends them.
std::string_view HeaderOf(std::string_view message) {
  const size_t end = std::min(message.find("\n\r\n"), message.find("\n\n"));
  return end == std::string_view::npos ? message : message.substr(0, end + 1);
}

// Line ends as a server may rewrite them (a lone LF stored as CR LF) count as equal.
std::string Comparable(std::string_view header) {
  std::string text;
  text.reserve(header.size());
  for (char c : header)
    if (c != '\r') text += c;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The BODY[HEADER] literal of the FETCH response for uid in reply; false when it has none.
bool HeaderInReply(const std::string& reply, uint32_t uid, std::string* header) {
  const std::string_view text(reply);
  size_t at = 0, responseStart = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(at, end + 1 - at);
    if (line.rfind("* ", 0) == 0) responseStart = at;
    size_t next = end + 1;
    const int64_t literal = AnnouncedLiteral(line);
    if (literal >= 0) {
      const size_t size = static_cast<size_t>(literal);
      if (size > text.size() - next) return false;
      if (platform::AsciiLower(line).find("body[header]") != std::string::npos &&
          FetchResponseUid(text.substr(responseStart)) == uid) {
        *header = reply.substr(next, size);
        return true;
      }
      next += size;
    }
    at = next;
  }
  return false;
}

}  // namespace

AppendedUid FindAppendedMessage(ImapClient& client, const InboxBeforeAppend& before,
                                std::string_view message) {
  if (before.uidValidity == 0 || before.uidNext == 0)
    return {0, "the server named no UIDVALIDITY or UIDNEXT for the INBOX", false};
  std::string criteria = "UID " + std::to_string(before.uidNext) + ":*";
  const std::string id = mime::MessageIdOf(message);
  if (!id.empty() && FitsQuotedString(id)) criteria += " HEADER Message-ID " + QuotedString(id);
  std::vector<uint32_t> uids;
  switch (client.SearchUids(&uids, criteria)) {
    case ImapClient::Reply::Lost:
      return {0, "the connection was lost", true};
    case ImapClient::Reply::Refused:
      return {0, "the server refused to search the INBOX", false};
    case ImapClient::Reply::Ok:
      break;
  }
  // "n:*" takes in the last message even when its UID is below n (RFC 3501 section 6.4.8).
  std::erase_if(uids, [&before](uint32_t uid) { return uid < before.uidNext; });
  if (uids.empty()) return {0, "no new message of the INBOX is the one put back", false};
  if (uids.size() > kMaxCandidates)
    return {0, std::to_string(uids.size()) + " new messages of the INBOX could be it", false};
  const std::string wanted = Comparable(HeaderOf(message));
  std::vector<uint32_t> matches;
  for (uint32_t uid : uids) {
    std::string reply, header;
    const ImapClient::Reply answer = client.Command(
        "a009", "a009 UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[HEADER])\r\n", &reply);
    if (answer == ImapClient::Reply::Lost) return {0, "the connection was lost", true};
    if (answer == ImapClient::Reply::Ok && HeaderInReply(reply, uid, &header) &&
        Comparable(header) == wanted)
      matches.push_back(uid);
  }
  if (matches.size() == 1) return {matches[0], {}, false};
  if (matches.empty()) return {0, "no new message of the INBOX is the one put back", false};
  return {0, std::to_string(matches.size()) + " new messages of the INBOX are copies of it", false};
}

}  // namespace engine
