// The POP3 extensions a client asks about: CAPA (RFC 2449), before the login and after it,
// and UIDL (RFC 1939 section 7).
#include <algorithm>
#include <cctype>
#include <climits>
#include <sstream>
#include <string>

#include "mailfilter/engine/pop3/pop3_client.h"
#include "mailfilter/engine/pop3/pop3_message.h"

namespace engine {
namespace {

// A capability listing or a UIDL listing is short beside a message: one line per message
// at most 70 octets of unique-id (RFC 1939 section 7). A server that sends more is not
// giving a listing.
constexpr int64_t kMaxListing = 16 << 20;

std::string FirstWordUpper(const std::string& line) {
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return word;
}

// "2 QhdPYR:00WBw1Ph7x7": the number and the unique-id; false for any other line. The
// unique-id is 1 to 70 printable characters (0x21 to 0x7E).
bool UidlLine(const std::string& line, int* number, std::string* uid) {
  std::istringstream words(line);
  std::string n, id, more;
  if (!(words >> n >> id) || (words >> more)) return false;
  if (n.empty() || n.size() > 9 || id.size() > 70) return false;
  for (char c : n)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  for (char c : id)
    if (c < 0x21 || c > 0x7e) return false;
  *number = std::stoi(n);
  *uid = std::move(id);
  return *number > 0;
}

}  // namespace

bool Pop3Client::ReadListing(std::string status, std::string* listing) {
  Conversation& c = conversation_;
  Pop3MultiLineReader reader(status, kMaxListing);
  if (c.Read(reader, c.ReplyDeadline(kMaxListing)) != Conversation::Wire::Ok) {
    c.EndAtOnce(c.LostWhy());
    return false;
  }
  if (reader.Oversized()) {
    c.EndAtOnce("reply too long");
    return false;
  }
  FetchedMessage body = Pop3MessageFromReply(std::move(reader.Text()), -1, {});
  *listing = std::move(body.text);
  return true;
}

Pop3Client::Reply Pop3Client::Capa() {
  std::lock_guard lock(conversation_.ExchangeMutex());
  offered_ = {};
  std::string status;
  const Reply reply = Command("CAPA\r\n", &status);
  if (reply != Reply::Ok) return reply;
  std::string listing;
  if (!ReadListing(std::move(status), &listing)) return Reply::Lost;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = FirstWordUpper(line);
    offered_.pipelining = offered_.pipelining || name == "PIPELINING";
    offered_.uidl = offered_.uidl || name == "UIDL";
    offered_.utf8 = offered_.utf8 || name == "UTF8";
  }
  return Reply::Ok;
}

Pop3Client::Reply Pop3Client::Uidl(std::map<int, std::string>* uids) {
  std::lock_guard lock(conversation_.ExchangeMutex());
  uids->clear();
  std::string status;
  const Reply reply = Command("UIDL\r\n", &status);
  if (reply != Reply::Ok) return reply;
  std::string listing;
  if (!ReadListing(std::move(status), &listing)) return Reply::Lost;
  std::istringstream lines(listing);
  int number = 0;
  std::string uid;
  for (std::string line; std::getline(lines, line);)
    if (UidlLine(line, &number, &uid)) (*uids)[number] = std::move(uid);
  return Reply::Ok;
}

}  // namespace engine
