// The IMAP commands around the check of the INBOX: CAPABILITY, SELECT or EXAMINE with
// the mailbox's UIDVALIDITY, UID SEARCH, UID EXPUNGE and LOGOUT.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "mailfilter/engine/imap/imap_client.h"
#include "mailfilter/engine/imap/imap_uid_set.h"
#include "platform/ascii_case.h"

namespace engine {
namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Digits at the start of text as a UID-sized number; 0 when there are none or too many.
uint32_t LeadingUid(std::string_view text) {
  uint64_t value = 0;
  size_t at = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = value * 10 + static_cast<uint64_t>(text[at] - '0');
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

// "* OK [UIDVALIDITY 3857529045] UIDs valid" with code "[UIDVALIDITY ": the number; 0
// when no line names it.
uint32_t ResponseCodeNumber(const std::string& reply, std::string_view code) {
  const std::string upper = Upper(reply);
  const size_t at = upper.find(code);
  return at == std::string::npos ? 0 : LeadingUid(std::string_view(upper).substr(at + code.size()));
}

}  // namespace

std::string ResponseTag(std::string_view response) {
  if (response.empty() || response[0] == '*' || response[0] == '+') return {};
  return std::string(response.substr(0, response.find(' ')));
}

bool TaggedLineOk(std::string_view response) {
  const size_t space = response.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view status = response.substr(space + 1, 2);
  return platform::EqualsIgnoringCase(status, "OK");
}

uint32_t FetchResponseUid(std::string_view response) {
  for (size_t at = 0; at < response.size();) {
    const size_t end = response.find('\n', at);
    std::string_view line =
        response.substr(at, end == std::string_view::npos ? std::string_view::npos : end + 1 - at);
    // The items of this piece of the response, outside any literal.
    for (size_t k = line.find("UID "); k != std::string_view::npos; k = line.find("UID ", k + 1)) {
      if (k > 0 && line[k - 1] != '(' && line[k - 1] != ' ') continue;
      if (uint32_t uid = LeadingUid(line.substr(k + 4)); uid != 0) return uid;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
    const int64_t literal = AnnouncedLiteral(line);
    if (literal > 0) at += static_cast<size_t>(std::min<int64_t>(literal, response.size() - at));
  }
  return 0;
}

ImapClient::Reply ImapClient::AskCapabilities() {
  std::string reply;
  const Reply answer = Command("a006", "a006 CAPABILITY\r\n", &reply);
  offered_ = {};
  std::istringstream words(Upper(reply));
  for (std::string word; words >> word;) {
    offered_.uidPlus = offered_.uidPlus || word == "UIDPLUS";
    offered_.utf8Accept = offered_.utf8Accept || word == "UTF8=ACCEPT";
  }
  return answer;
}

ImapClient::Reply ImapClient::OpenInbox(bool readOnly, Mailbox* mailbox) {
  std::string reply;
  const Reply answer =
      Command("A142", readOnly ? "A142 EXAMINE INBOX\r\n" : "A142 SELECT INBOX\r\n", &reply,
              &mailbox->taggedLine);
  mailbox->exists = ExistsCount(reply);
  mailbox->uidValidity = ResponseCodeNumber(reply, "[UIDVALIDITY ");
  mailbox->uidNext = ResponseCodeNumber(reply, "[UIDNEXT ");
  return answer;
}

LoginResult ImapClient::OpenMailboxReadOnly() {
  Mailbox mailbox;
  switch (OpenInbox(true, &mailbox)) {
    case Reply::Ok:
      return LoginResult::Ok;
    case Reply::Refused:
      conversation_.SetStatus(
          "The server refused to open the INBOX: " +
          mailbox.taggedLine.substr(0, mailbox.taggedLine.find_first_of("\r\n")));
      return LoginResult::MailboxRefused;
    case Reply::Lost:
      break;
  }
  return LoginResult::NoConnection;
}

ImapClient::Reply ImapClient::SearchUids(std::vector<uint32_t>* uids, const std::string& criteria) {
  std::lock_guard lock(conversation_.ExchangeMutex());
  // A few octets per message: room for a mailbox of millions, not for a flood.
  ImapReplyLimits limits = Limits();
  limits.maxText = 64 << 20;
  limits.maxLiteral = 0;
  ImapReplyReader reader("A143", limits);
  Conversation::Wire wire =
      conversation_.Send("A143 UID SEARCH " + criteria + "\r\n")
          ? conversation_.Read(reader, conversation_.ReplyDeadline(limits.maxText))
          : Conversation::Wire::Lost;
  if (wire != Conversation::Wire::Ok) {
    conversation_.EndAtOnce(wire == Conversation::Wire::TooLong ? reader.Why()
                                                                : conversation_.LostWhy());
    return Reply::Lost;
  }
  uids->clear();
  std::istringstream lines(reader.Text());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string star, name;
    if (!(words >> star >> name) || star != "*" || Upper(name) != "SEARCH") continue;
    for (std::string number; words >> number;)
      if (uint32_t uid = LeadingUid(number); uid != 0) uids->push_back(uid);
  }
  std::sort(uids->begin(), uids->end());
  uids->erase(std::unique(uids->begin(), uids->end()), uids->end());
  return reader.TaggedOk() ? Reply::Ok : Reply::Refused;
}

bool ImapClient::UidExpunge(const std::vector<uint32_t>& uids) {
  bool all = true;
  for (const std::string& set : UidSets(uids)) {
    const Reply reply = Command("a007", "a007 UID EXPUNGE " + set + "\r\n");
    if (reply == Reply::Lost) return false;
    all = all && reply == Reply::Ok;
  }
  return all;
}

void ImapClient::Goodbye() {
  Command("a004", "a004 LOGOUT\r\n");
  conversation_.SetActive(false);
}

void ImapClient::LogoutUnanswered() {
  std::lock_guard lock(conversation_.ExchangeMutex());
  conversation_.Send("a004 LOGOUT\r\n");
  conversation_.SetActive(false);
}

}  // namespace engine
