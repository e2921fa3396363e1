// A loopback relay in front of a real IMAP server that makes it one without UIDPLUS
// (RFC 4315) as far as the client can tell: "UIDPLUS" is taken out of the capability lists
// and the APPENDUID and COPYUID response codes out of the completions, which a server
// configured not to advertise UIDPLUS may still send. Everything else passes unchanged.
//
//   ImapRelay relay(server->ImapPort());
//   ... connect to 127.0.0.1:relay.Port() ...
//
// The server's output is edited line by line, literals included: meant for test mail that
// does not itself hold those words.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace testsupport {

class ImapRelay {
 public:
  explicit ImapRelay(int serverPort);
  ~ImapRelay();  // closes every relayed connection and waits for their threads
  ImapRelay(const ImapRelay&) = delete;
  ImapRelay& operator=(const ImapRelay&) = delete;

  int Port() const { return listener_.Port(); }
  // How many completions lost an APPENDUID code on their way.
  int AppendUidsHidden() const;

 private:
  void AcceptLoop();
  void Relay(int client);
  std::string Edited(std::string line);

  int serverPort_;
  LoopbackListener listener_{"ImapRelay", 8};
  mutable std::mutex mutex_;
  std::vector<std::thread> relays_;
  int appendUidsHidden_ = 0;
  std::thread acceptor_;
};

}  // namespace testsupport
