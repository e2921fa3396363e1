#include "mailfilter/engine/imap_append.h"

#include "mailfilter/engine/account_secrets.h"
#include "mailfilter/engine/imap_session.h"
#include "mailfilter/engine/session_factory.h"
#include "mailfilter/store/account_store.h"

namespace engine {
namespace {

// The check's IMAP session with one more command: its greeting, STARTTLS and login are
// the ones a restore must pass too.
class AppendSession : public ImapSession {
 public:
  using ImapSession::ImapSession;
  ~AppendSession() override { WaitUntilFinished(); }

  // APPEND with a synchronising literal: the message goes out only after the server's
  // "+", so a server that refuses it (too large, over quota) says so before the bytes.
  bool Append(std::string_view message, std::string* why) {
    std::lock_guard lock(exchangeMutex_);
    ImapReplyReader ready("a005", {}, /*stopAtContinuation=*/true);
    if (!Exchange("a005 APPEND INBOX () {" + std::to_string(message.size()) + "}\r\n", ready))
      return Lost(why);
    if (!ready.Continuation()) return Refused(ready, why);
    ImapReplyReader done("a005", {});
    if (!Exchange(std::string(message) + "\r\n", done)) return Lost(why);
    return done.TaggedOk() || Refused(done, why);
  }

 private:
  bool Exchange(const std::string& bytes, ImapReplyReader& reader) {
    return Send(bytes) && Read(reader) == Wire::Ok;
  }
  bool Lost(std::string* why) {
    *why = "the server did not answer the APPEND (" + LostWhy() + ")";
    EndAtOnce(LostWhy());
    return false;
  }
  static bool Refused(const ImapReplyReader& reader, std::string* why) {
    std::string line = reader.TaggedLine();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    *why = "the server refused the message: " + line;
    return false;
  }
};

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

AppendOutcome AppendToInbox(const SessionConfig& config, std::string_view message, Person& person,
                            const ConnectionFactory& connect) {
  SessionConfig imap = config;
  imap.kind = 'I';
  SessionServices services;
  services.person = &person;
  services.connect = connect;
  AppendSession session(std::move(imap), std::move(services));
  if (!session.Connect()) return {false, OneLine(session.Status())};
  if (session.Login() != kLoginOk) return {false, OneLine(session.Status())};
  std::string why;
  bool appended = session.Append(message, &why);
  if (appended) session.SayGoodbye();
  return {appended, appended ? std::string() : why};
}

SessionConfig RestoreConfig(const store::QuarantineSource& source, const std::string& installPath,
                            const store::FilterSettings& settings) {
  std::vector<std::string> pop, imap;
  store::AccountStore(installPath).LoadForEngine(&pop, &imap);
  for (size_t i = 0; i < imap.size(); ++i) {
    SessionConfig config = ConfigFromAccountLine('I', imap[i], static_cast<int>(i), settings);
    if (config.accountName == source.accountName && config.host == source.host &&
        config.userName == source.user) {
      ApplySignIn(AccountSecrets::Open(installPath)->ForAccount('I', imap[i]), &config);
      return config;
    }
  }
  SessionConfig config;
  config.kind = 'I';
  config.accountName = source.accountName;
  config.host = source.host;
  config.userName = source.user;
  ApplySettings(config, settings);
  return config;
}

}  // namespace engine
