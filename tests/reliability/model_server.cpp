#include "tests/reliability/model_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "tests/support/peer_stream.h"

namespace reliability {
namespace {

constexpr const char* kPop3Garbage = "\x01\xfe zork \x7f\r\n";
constexpr const char* kImapGarbage = "\x01\xfe zork \x7f\r\n";

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

int Number(const std::vector<std::string>& words, size_t at) {
  if (words.size() <= at) return 0;
  return std::atoi(words[at].c_str());
}

// The numbers of a set such as "2:4,7" (RFC 3501 section 9, sequence-set); empty when
// the word is not one.
std::vector<int> SetNumbers(const std::vector<std::string>& words, size_t at) {
  std::vector<int> numbers;
  if (words.size() <= at) return numbers;
  std::istringstream runs(words[at]);
  for (std::string run; std::getline(runs, run, ',');) {
    const int first = std::atoi(run.c_str());
    const size_t colon = run.find(':');
    const int last = colon == std::string::npos ? first : std::atoi(run.c_str() + colon + 1);
    for (int n = first; n >= 1 && n <= last; ++n) numbers.push_back(n);
  }
  return numbers;
}

}  // namespace

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::None:
      return "None";
    case Fault::Drop:
      return "Drop";
    case Fault::Error:
      return "Error";
    case Fault::Garbage:
      return "Garbage";
    case Fault::Silence:
      return "Silence";
    case Fault::Flood:
      return "Flood";
  }
  return "?";
}

std::vector<std::string> ThreeMessages() {
  std::vector<std::string> messages;
  const char* verdicts[] = {"keep", "delete", "keep"};
  for (int i = 1; i <= 3; ++i) {
    messages.push_back("From: sender" + std::to_string(i) +
                       "@example.com\r\n"
                       "Subject: message " +
                       std::to_string(i) +
                       "\r\n"
                       "Date: Thu, 04 Mar 2004 10:11:12 +0100\r\n"
                       "X-Verdict: " +
                       verdicts[i - 1] + "\r\n\r\nBody of message " + std::to_string(i) + "\r\n");
  }
  return messages;
}

ModelServer::ModelServer(char kind, std::vector<std::string> messages, FaultPoint fault)
    : kind_(kind), messages_(std::move(messages)), fault_(std::move(fault)) {
  thread_ = std::thread([this] { Run(); });
}

ModelServer::~ModelServer() {
  listener_.Stop();
  thread_.join();
}

bool ModelServer::WaitDone(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return doneChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return done_; });
}

std::set<int> ModelServer::Deleted() const {
  std::lock_guard lock(mutex_);
  return deleted_;
}

std::set<int> ModelServer::DeleteRequests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> ModelServer::Exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

void ModelServer::AnnounceOctets(int64_t octets) {
  std::lock_guard lock(mutex_);
  announcedOctets_ = octets;
}

int64_t ModelServer::FloodWritten() const {
  std::lock_guard lock(mutex_);
  return floodWritten_;
}

bool ModelServer::FaultHit() const {
  std::lock_guard lock(mutex_);
  return hit_;
}

void ModelServer::Run() {
  int fd = listener_.Accept(SOCK_CLOEXEC);
  if (fd >= 0) Serve(fd);
  std::lock_guard lock(mutex_);
  done_ = true;
  doneChanged_.notify_all();
}

void ModelServer::Serve(int fd) {
  testsupport::PeerStream stream(fd, listener_.StopFd());
  std::string reply;
  bool hangUp = false;
  if (!Inject("greeting", "*", &reply, &hangUp)) reply = Greeting();
  if (hangUp || !stream.Write(reply) || !Flood(stream)) return;
  std::string unread;
  for (;;) {
    size_t lf = unread.find('\n');
    if (lf == std::string::npos) {
      if (stream.Read(&unread, 10000) != testsupport::PeerRead::Data) return;
      continue;
    }
    std::string line = unread.substr(0, lf + 1);
    unread.erase(0, lf + 1);
    reply.clear();
    bool goOn = Answer(line, &reply);
    if (!reply.empty() && !stream.Write(reply)) return;
    if (!goOn || !Flood(stream)) return;
  }
}

bool ModelServer::Flood(testsupport::PeerStream& stream) {
  {
    std::lock_guard lock(mutex_);
    if (!flood_) return true;
    flood_ = false;
    silent_ = true;
  }
  if (!stream.Write(fault_.head)) return false;
  if (fault_.fill.empty()) return true;
  std::string block;
  while (block.size() < 64 * 1024) block += fault_.fill;
  for (int64_t sent = 0; sent < fault_.floodBytes; sent += static_cast<int64_t>(block.size())) {
    if (!stream.Write(block)) return false;
    std::lock_guard lock(mutex_);
    floodWritten_ += static_cast<int64_t>(block.size());
  }
  return true;
}

std::string ModelServer::Greeting() const {
  return kind_ == 'P' ? "+OK model POP3 ready\r\n" : "* OK [CAPABILITY IMAP4rev1] model ready\r\n";
}

bool ModelServer::Inject(const std::string& exchange, const std::string& tag, std::string* reply,
                         bool* hangUp) {
  std::lock_guard lock(mutex_);
  exchanges_.push_back(exchange);
  if (fault_.fault == Fault::None || exchange != fault_.exchange) return false;
  hit_ = true;
  switch (fault_.fault) {
    case Fault::Drop:
      *hangUp = true;
      break;
    case Fault::Silence:
      silent_ = true;
      break;
    case Fault::Flood:
      flood_ = true;
      break;
    case Fault::Error:
      if (kind_ == 'P')
        *reply = "-ERR injected failure\r\n";
      else
        *reply = tag == "*" ? "* BYE unavailable\r\n" : tag + " NO injected failure\r\n";
      break;
    case Fault::Garbage:
      *reply = kind_ == 'P' ? kPop3Garbage : kImapGarbage;
      if (kind_ == 'I' && tag != "*") *reply += tag + " WHAT?\r\n";
      break;
    case Fault::None:
      break;
  }
  return true;
}

bool ModelServer::Answer(const std::string& line, std::string* reply) {
  {
    std::lock_guard lock(mutex_);
    // A silent server still reads, so the test sees what the client went on to ask.
    if (silent_) {
      std::vector<std::string> words = Words(Upper(line));
      size_t at = kind_ == 'P' ? 0 : 1;
      if (kind_ != 'P' && words.size() > 2 && words[1] == "UID") words.erase(words.begin() + 1);
      if (words.size() > at + 1 && words[at] == "DELE") requests_.insert(Number(words, at + 1));
      if (words.size() > at + 1 && words[at] == "STORE")
        for (int n : SetNumbers(words, at + 1)) requests_.insert(n);
      return true;
    }
  }
  return kind_ == 'P' ? AnswerPop3(line, reply) : AnswerImap(line, reply);
}

bool ModelServer::AnswerPop3(const std::string& line, std::string* reply) {
  std::vector<std::string> words = Words(Upper(line));
  const std::string command = words.empty() ? "" : words[0];
  const int n = Number(words, 1);
  std::string exchange = command;
  if (command == "RETR" || command == "DELE") exchange.append(" ").append(std::to_string(n));
  if (command == "DELE") {
    std::lock_guard lock(mutex_);
    requests_.insert(n);
  }
  bool hangUp = false;
  if (Inject(exchange, "", reply, &hangUp)) return !hangUp;
  const bool exists = n >= 1 && n <= static_cast<int>(messages_.size());
  if (command == "USER" || command == "PASS" || command == "NOOP") {
    *reply = "+OK\r\n";
  } else if (command == "STAT") {
    *reply = "+OK " + std::to_string(messages_.size()) + " 1000\r\n";
  } else if (command == "RETR" && exists) {
    const std::string& text = messages_[n - 1];
    std::lock_guard lock(mutex_);
    const int64_t octets =
        announcedOctets_ >= 0 ? announcedOctets_ : static_cast<int64_t>(text.size());
    *reply = "+OK " + std::to_string(octets) + " octets\r\n" + text + ".\r\n";
  } else if (command == "DELE" && exists) {
    std::lock_guard lock(mutex_);
    marked_.insert(n);
    *reply = "+OK marked\r\n";
  } else if (command == "QUIT") {
    // RFC 1939 section 6: the UPDATE state removes what DELE marked.
    std::lock_guard lock(mutex_);
    deleted_.insert(marked_.begin(), marked_.end());
    *reply = "+OK bye\r\n";
    return false;
  } else {
    *reply = "-ERR what\r\n";
  }
  return true;
}

bool ModelServer::AnswerImap(const std::string& line, std::string* reply) {
  std::vector<std::string> words = Words(line);
  const std::string tag = words.empty() ? "*" : words[0];
  // The model never renumbers during a conversation, so a message's UID is its number:
  // "UID FETCH 2" is the exchange "FETCH 2".
  const bool byUid = words.size() > 2 && Upper(words[1]) == "UID";
  if (byUid) words.erase(words.begin() + 1);
  const std::string command = words.size() > 1 ? Upper(words[1]) : "";
  const int n = Number(words, 2);
  std::string exchange = command;
  if (command == "FETCH" || command == "STORE") exchange.append(" ").append(std::to_string(n));
  const bool flagsDeleted = Upper(line).find("\\DELETED") != std::string::npos;
  // A FETCH or STORE names a set of messages; the fault of "FETCH n" or "STORE n" hits
  // the command whose set names n.
  const std::vector<int> named =
      command == "FETCH" || command == "STORE" ? SetNumbers(words, 2) : std::vector<int>{};
  if (named.size() > 1) {
    std::lock_guard lock(mutex_);
    const std::string prefix = command + " ";
    const bool faulted =
        fault_.exchange.rfind(prefix, 0) == 0 &&
        std::find(named.begin(), named.end(), std::atoi(fault_.exchange.c_str() + prefix.size())) !=
            named.end();
    if (faulted) exchange = fault_.exchange;
  }
  if (command == "STORE" && flagsDeleted) {
    std::lock_guard lock(mutex_);
    requests_.insert(named.begin(), named.end());
  }
  bool hangUp = false;
  if (Inject(exchange, tag, reply, &hangUp)) return !hangUp;
  const bool exists = n >= 1 && n <= static_cast<int>(messages_.size());
  const std::string ok = tag + " OK " + command + " completed\r\n";
  if (command == "LOGIN" || command == "NOOP") {
    *reply = ok;
  } else if (command == "CAPABILITY") {
    *reply = "* CAPABILITY IMAP4rev1\r\n" + ok;
  } else if (command == "SELECT" || command == "EXAMINE") {
    *reply = "* " + std::to_string(messages_.size()) +
             " EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n" + tag +
             " OK [READ-WRITE] SELECT completed\r\n";
  } else if (command == "SEARCH") {
    std::string uids;
    for (size_t i = 1; i <= messages_.size(); ++i) uids += " " + std::to_string(i);
    *reply = "* SEARCH" + uids + "\r\n" + ok;
  } else if (command == "FETCH" && exists) {
    for (int m : named) {
      if (m > static_cast<int>(messages_.size())) break;
      const std::string& text = messages_[m - 1];
      *reply += "* " + std::to_string(m) + " FETCH (" +
                (byUid ? "UID " + std::to_string(m) + " " : "") + "FLAGS () BODY[] {" +
                std::to_string(text.size()) + "}\r\n" + text + ")\r\n";
    }
    *reply += ok;
  } else if (command == "STORE" && exists && named.back() <= static_cast<int>(messages_.size())) {
    std::lock_guard lock(mutex_);
    for (int m : named) {
      if (flagsDeleted) marked_.insert(m);
      *reply += "* " + std::to_string(m) + " FETCH (FLAGS (\\Deleted))\r\n";
    }
    *reply += ok;
  } else if (command == "CLOSE" || command == "EXPUNGE") {
    // RFC 3501 section 6.4.2: CLOSE removes every message flagged \Deleted.
    std::lock_guard lock(mutex_);
    deleted_.insert(marked_.begin(), marked_.end());
    *reply = ok;
  } else if (command == "LOGOUT") {
    *reply = "* BYE\r\n" + ok;
    return false;
  } else {
    *reply = tag + " BAD what\r\n";
  }
  return true;
}

}  // namespace reliability
