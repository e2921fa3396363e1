// The POP3 commands (RFC 1939) over a conversation: the login (USER/PASS, with STLS of
// RFC 2595 before it), STAT, NOOP and "Quit" (sent in this mixed case, as the program
// always has). The check session adds its pipelined RETR and DELE on top of it.
#pragma once

#include <string>

#include "mailfilter/engine/protocol_client.h"

namespace engine {

class Pop3Client : public ProtocolClient {
 public:
  using ProtocolClient::ProtocolClient;

  enum class Reply { Ok, Refused, Lost };  // Lost: the conversation has been ended
  // One command and its one-line reply (into *line when given).
  Reply Command(const std::string& command, std::string* line = nullptr);
  // STAT: the message count of "+OK 3 1234", 0 when it names none.
  Reply Stat(int* count);
  // "Quit", whose reply is read so the server has taken it before the connection is
  // closed; true when it was "+OK".
  bool Quit();
  void Goodbye() override { Quit(); }

 protected:
  Answer ReadGreeting() override;
  Answer AskForTls() override;
  CredentialsAnswer SendCredentials() override;
  void EndAfterRefusal() override { Quit(); }
};

}  // namespace engine
