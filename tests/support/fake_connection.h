// An in-process scripted peer for the mail sessions: a transcript of the bytes the client
// must send and the bytes the server answers, in order, with the server's pieces, its
// hang-ups and its silences. Reading a test's script reads like the conversation.
//
//   auto script = std::make_shared<FakeScript>();
//   script->Transcript(R"(
//     S: +OK ready
//     C: USER bob
//     S: +OK
//   )");
//   script->Drop();                  // the server hangs up here
//   session config: services.connect = script->Factory();
//
// The end of the script is the server closing the connection. A client that sends other
// bytes than the script expects, or waits for a reply the script does not give yet, is
// recorded in Mismatch() and gets errors from then on.
//
// Like a real connection, the peer reads the client's bytes when the script comes to
// them: a client may send its next commands before the replies to the last ones (a
// pipelining client), and they are checked against the script's next "C:" steps in turn.
// Bytes still unread when the server hangs up or the script ends are lost, as they would
// be on the wire; bytes sent after that are a mismatch.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/engine/mailbox_session.h"

namespace testsupport {

class FakeScript : public std::enable_shared_from_this<FakeScript> {
 public:
  // "S: text" the server sends text CR LF; "C: text" the client must send text CR LF;
  // "DROP" and "HANG" as below. Blank lines are skipped, leading blanks ignored.
  FakeScript& Transcript(std::string_view text);
  // Exact bytes from the server, delivered at most pieceSize per receive (0: all at once).
  FakeScript& Server(std::string bytes, size_t pieceSize = 0);
  // Exact bytes the client must send next.
  FakeScript& Client(std::string bytes);
  // From here the server is gone: every receive reports Closed, sends are only recorded.
  FakeScript& Drop();
  // From here the server is silent: every receive waits out its time-out.
  FakeScript& Hang();
  // The next thing the client does must be StartTls; it succeeds, or fails with why.
  FakeScript& AcceptTls();
  FakeScript& RefuseTls(std::string why);
  // The connection cannot be made at all.
  void RefuseConnect(std::string error);

  engine::ConnectionFactory Factory();

  std::string Sent() const;  // every byte the client sent, in order
  // The whole script has been played (the server's lines after the client's last command
  // and its hang-up count as played: they would go to a closed connection).
  bool Complete() const;
  std::string Mismatch() const;  // the first deviation from the script; empty if none
  int Connects() const;
  int LastPort() const;
  engine::TlsMode LastTlsMode() const;
  bool Closed() const;  // the client closed the connection

 private:
  friend class FakeConnection;
  enum class Kind { FromServer, FromClient, Drop, Hang, Tls };
  struct Step {
    Kind kind;
    std::string bytes;
    size_t pieceSize = 0;
    bool accept = true;
  };

  bool Send(std::string_view bytes);
  // Checks the client's unread bytes against the script's "C:" steps at hand.
  void ReadClient();
  engine::ReceiveResult Receive(char* buffer, size_t capacity, int timeoutMs);
  bool StartTls(std::string* why);
  void Close();
  void Fail(const std::string& what);

  mutable std::mutex mutex_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  size_t offset_ = 0;  // bytes of steps_[next_] already played
  std::string sent_;
  std::string unread_;  // sent by the client, not yet read by the peer
  std::string mismatch_;
  std::string refuseConnect_;
  bool refuse_ = false;
  int connects_ = 0;
  int port_ = 0;
  engine::TlsMode tls_ = engine::TlsMode::None;
  bool closed_ = false;
};

}  // namespace testsupport
