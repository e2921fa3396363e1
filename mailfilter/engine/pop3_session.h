// The POP3 kind of mailbox session (RFC 1939): greeting, USER/PASS with the credentials
// prompt, STAT, one RETR per step, DELE for each message judged spam, then "Quit" (sent
// in this mixed case, as the program always has).
#pragma once

#include "mailfilter/engine/mailbox_session.h"

namespace engine {

class Pop3Session : public MailboxSession {
 public:
  using MailboxSession::MailboxSession;
  ~Pop3Session() override;

  int IsEndOfMessage(std::string_view chunk) const override;
  void KeepAlive() override;
  void DeleteMarkedAndQuit() override;
  void QuitIfActive() override;
  int LoginAndCount() override;
  int FetchMessage() override;
  int Login() override;
  void SayGoodbye() override;

  // A command whose reply must arrive is retried this often when the server refuses it.
  static constexpr int kTries = 3;

 private:
  // The state of a one-line exchange.
  enum class Reply { Ok, Refused, Lost };
  Reply Command(const std::string& command, std::string* line = nullptr);
  bool StartTls();
  int SendCredentials(bool* retryWithPrompt);
  bool SendQuit();
};

}  // namespace engine
