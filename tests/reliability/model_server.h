// A loopback mail server that keeps a real mailbox's state, for fault injection: unlike a
// transcript it answers whatever the client does (retries included) and knows which
// messages a conversation has really removed.
//
//   ModelServer server('P', ThreeMessages(), {"RETR 2", Fault::Drop});
//   ... run a session against 127.0.0.1:server.Port() ...
//   server.WaitDone();
//   EXPECT_THAT(server.Deleted(), IsSubsetOf(...));
//
// Exchanges are named by what opens them: "greeting", then the command word and, for the
// per-message commands, the message number ("USER", "PASS", "STAT", "RETR 2", "DELE 2",
// "QUIT"; "LOGIN", "SELECT", "FETCH 1", "STORE 2", "CLOSE"). The fault hits every time its
// exchange comes, so retries meet it again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace testsupport {
class PeerStream;
}

namespace reliability {

enum class Fault {
  None,
  Drop,     // the server hangs up instead of answering
  Error,    // -ERR, a tagged NO, or a refusing greeting
  Garbage,  // bytes that are no protocol reply (IMAP: ends with a tagged line of nonsense)
  Silence,  // the server stops answering but keeps the connection open
  Flood,    // the server sends FaultPoint::head, then fill over and over, then falls silent
};
const char* FaultName(Fault fault);

struct FaultPoint {
  std::string exchange;
  Fault fault = Fault::None;
  // Flood only.
  std::string head;
  std::string fill;
  int64_t floodBytes = 0;
};

class ModelServer {
 public:
  // kind 'P' POP3 or 'I' IMAP; messages are the mailbox, numbered from 1.
  ModelServer(char kind, std::vector<std::string> messages, FaultPoint fault = {});
  ~ModelServer();
  ModelServer(const ModelServer&) = delete;
  ModelServer& operator=(const ModelServer&) = delete;

  int Port() const { return listener_.Port(); }
  // POP3: the size every RETR reply announces ("+OK n octets"), whatever the message's
  // real size; RFC 1939 makes it a hint a client must not rely on. Call before connecting.
  void AnnounceOctets(int64_t octets);
  // Waits until the client has gone (or the server hung up).
  bool WaitDone(int timeoutMs = 3000);

  // Messages removed for good: POP3 marks that a QUIT committed, IMAP \Deleted flags that
  // a CLOSE or EXPUNGE expunged.
  std::set<int> Deleted() const;
  // Every message number a DELE or a STORE \Deleted ever named, answered or not.
  std::set<int> DeleteRequests() const;
  // The exchanges in the order they came.
  std::vector<std::string> Exchanges() const;
  bool FaultHit() const;
  // Bytes of flood written before the client went away.
  int64_t FloodWritten() const;

 private:
  void Run();
  void Serve(int fd);
  // Answers one command line; false ends the connection.
  bool Answer(const std::string& line, std::string* reply);
  bool AnswerPop3(const std::string& line, std::string* reply);
  bool AnswerImap(const std::string& line, std::string* reply);
  // Applies the fault when exchange is its point: false when it did not.
  bool Inject(const std::string& exchange, const std::string& tag, std::string* reply,
              bool* hangUp);
  std::string Greeting() const;
  // Writes the flood of the fault point; false when the client went away.
  bool Flood(testsupport::PeerStream& stream);

  char kind_;
  std::vector<std::string> messages_;
  FaultPoint fault_;
  testsupport::LoopbackListener listener_{"ModelServer", 4};

  mutable std::mutex mutex_;
  std::condition_variable doneChanged_;
  bool done_ = false;
  bool silent_ = false;
  bool hit_ = false;
  bool flood_ = false;  // the next reply is the flood
  int64_t floodWritten_ = 0;
  int64_t announcedOctets_ = -1;  // -1: the real size
  std::set<int> marked_, deleted_, requests_;
  std::vector<std::string> exchanges_;
  std::thread thread_;
};

// A mailbox of three messages whose verdicts the batch below knows: keep, delete, keep.
std::vector<std::string> ThreeMessages();
inline const std::set<int> kSpamNumbers = {2};

}  // namespace reliability
