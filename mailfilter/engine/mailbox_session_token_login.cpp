// MailboxSession::TokenLogin: the token login (token_login.h) through the session.
#include "mailfilter/engine/mailbox_session.h"
#include "mailfilter/engine/token_login.h"

namespace engine {

int MailboxSession::TokenLogin(SaslProtocol protocol, bool initialResponseAllowed) {
  class Port : public TokenLoginPort {
   public:
    explicit Port(MailboxSession& s) : s_(s) {}
    bool Send(std::string_view bytes) override { return s_.Send(bytes); }
    bool ReadLine(std::string* line) override { return s_.ReadLine(line) == Wire::Ok; }
    void SetStatus(const std::string& text) override { s_.SetStatus(text); }
    void EndAtOnce(const std::string& why) override { s_.EndAtOnce(why); }
    void EndLost() override { s_.EndAtOnce(s_.LostWhy()); }

   private:
    MailboxSession& s_;
  } port(*this);
  TokenLoginAccount account{protocol,
                            config_.mechanism,
                            config_.accountName,
                            config_.host,
                            config_.userName,
                            config_.port,
                            initialResponseAllowed,
                            config_.tokens.get(),
                            config_.signInProblem};
  switch (RunTokenLogin(account, port, services_.person)) {
    case TokenLoginResult::Ok:
      return kLoginOk;
    case TokenLoginResult::NoConnection:
      return kLoginNoConnection;
    case TokenLoginResult::ServerBusy:
      return kLoginServerBusy;
    case TokenLoginResult::Refused:
      break;
  }
  return kLoginRefused;
}

}  // namespace engine
