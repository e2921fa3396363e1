// A loopback server that plays a transcript, for the faults a real mail server will not
// produce on demand: replies cut into single bytes, hang-ups mid-reply, silence, bad
// certificates.
//
//   ScriptedPeer peer({Send("+OK ready\r\n"), Expect("USER bob\r\n"),
//                      SendInPieces("+OK\r\n", 1), Drop()});
//   auto conn = engine::ConnectTcp("127.0.0.1", peer.Port(), 2000, TlsMode::None, &error);
//   ...
//   EXPECT_TRUE(peer.WaitDone());
//   EXPECT_THAT(peer.Failures(), IsEmpty());
//   EXPECT_EQ(peer.Received(), "USER bob\r\n");
//
// Steps run in order on one connection at a time. Drop() closes the connection; the
// steps after it play on the next connection accepted. When the script runs out, the
// peer keeps reading (and recording) until the client closes. Everything received is
// recorded, TLS decrypted, so a test can check exactly what a client said.
#pragma once

#include <openssl/ssl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace testsupport {

struct PeerStep {
  enum class Kind { Send, Expect, ExpectPrefix, Drop, Hang, StartTls };
  Kind kind;
  std::string bytes;
  size_t pieceSize = 0;  // Send: bytes per write, 0 for all at once
  int pauseMs = 0;       // Send: pause after each piece
};

// Sends bytes in one write.
PeerStep Send(std::string bytes);
// Sends bytes pieceSize at a time, pausing pauseMs after each piece, so that the client
// sees them in separate receives.
PeerStep SendInPieces(std::string bytes, size_t pieceSize, int pauseMs = 5);
// Waits for exactly these bytes from the client (they may arrive in any pieces).
PeerStep Expect(std::string bytes);
// Waits for one line (through LF) that begins with prefix.
PeerStep ExpectPrefix(std::string prefix);
// Closes the connection at once (without TLS close_notify).
PeerStep Drop();
// Stops answering: records whatever comes until the client closes, then goes on with the
// next step (on the next connection).
PeerStep Hang();
// Server side of STARTTLS on the open connection, with the peer's certificate.
PeerStep StartTls();

struct PeerOptions {
  std::string certFile, keyFile;  // for implicitTls and StartTls steps
  bool implicitTls = false;       // every accepted connection begins with a TLS handshake
  int expectTimeoutMs = 5000;     // how long an Expect waits before it counts as failed
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<PeerStep> script, PeerOptions options = {});
  ~ScriptedPeer();  // stops at once, whatever step it is in
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int Port() const { return listener_.Port(); }
  // Waits until the script has played to its end (or stopped on a failure).
  bool WaitDone(int timeoutMs = 5000);
  // Every byte received from clients, all connections in order.
  std::string Received() const;
  // What went against the script: a wrong or missing line, a client that left early.
  std::vector<std::string> Failures() const;
  int Connections() const;
  // TLS handshakes the client broke off (refused certificate). A connection whose
  // handshake failed skips its remaining steps, through its Drop() if there is one;
  // anything the client still sends on it is recorded in Received().
  int FailedHandshakes() const;

 private:
  struct Link;  // one accepted connection and its unread bytes

  void Run();
  int Accept();
  size_t PlayConnection(int fd, size_t step);
  bool PlayStep(Link& link, const PeerStep& step);
  bool ExpectBytes(Link& link, const PeerStep& step);
  bool ReadMore(Link& link, const std::string& waitingFor);
  void Drain(Link& link);
  void Fail(const std::string& text);
  void Finish(bool aborted);

  std::vector<PeerStep> script_;
  PeerOptions options_;
  SSL_CTX* tls_ = nullptr;
  LoopbackListener listener_{"ScriptedPeer", 8};

  mutable std::mutex mutex_;
  std::condition_variable doneChanged_;
  bool done_ = false;
  bool aborted_ = false;
  std::string received_;
  std::vector<std::string> failures_;
  int connections_ = 0;
  int failedHandshakes_ = 0;
  std::thread thread_;
};

}  // namespace testsupport
