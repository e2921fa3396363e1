// What a conversation with a mail server is set up with: the account's configuration,
// the services around it, and what its parts report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mailfilter/engine/access_tokens.h"
#include "mailfilter/engine/batch.h"
#include "mailfilter/engine/connection.h"
#include "mailfilter/engine/person.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/sasl_mechanism.h"
#include "mailfilter/store/app_state.h"

namespace engine {

// How the conversation is protected (the settings' values 0, 1 and 2).
enum class ConnectionSecurity {
  Plain,     // plain text on the protocol's port
  StartTls,  // the protocol's STARTTLS after the greeting, before any credential
  Tls,       // TLS from the first byte
  Unknown,   // a value the settings should not hold: the mailbox is refused, never plain
};

// The setting's value: 0 plain, 1 STARTTLS, 2 TLS, anything else Unknown.
ConnectionSecurity SecurityFromSetting(int32_t value);

struct SessionConfig {
  const Protocol* protocol = nullptr;  // required
  std::string accountName, host, userName;
  std::string password;  // empty: the credentials prompt asks for it
  int accountIndex = 0;  // position within its protocol's account lines
  int port = 0;
  int timeoutMs = 180000;  // bounds every connect and every wait for a reply
  ConnectionSecurity security = ConnectionSecurity::Plain;
  int64_t maxMessageBytes = 64LL << 20;  // larger messages are skipped: never judged or deleted
  bool dryRun = false;                   // judge and record, delete nothing
  int keepAlivePeriodMs = 300000;        // IMAP NOOP while the batch waits
  // How the conversation logs in: with the password (USER/PASS, LOGIN), or with an OAuth
  // 2.0 access token from tokens (IMAP AUTHENTICATE, POP3 AUTH).
  SaslMechanism mechanism = SaslMechanism::Password;
  std::shared_ptr<AccessTokenSource> tokens;
  std::string signInProblem;  // why a token account cannot sign in at all
};

// One message the batch judged spam, as the deletion pass is about to delete it.
struct DeleteCandidate {
  size_t batchIndex = 0;
  // Its text may be in the session's spool (FetchedMessage::spooled), not in memory.
  const FetchedMessage* message = nullptr;
  // The record the batch made of it (no body); nullptr when the batch handed back none.
  const store::HistoryRecord* record = nullptr;
};
struct DeleteAnswer {
  bool allowed = false;
  std::string why;  // when not allowed
};
// Asked once, before the deletion pass sends its first command, with every message it is
// to delete; one answer per candidate: an answer that does not allow it keeps the message
// on the server. All at once, as the quarantine's copies then wait for the disk once, not
// once per message.
using DeleteBatchGate =
    std::function<std::vector<DeleteAnswer>(const std::vector<DeleteCandidate>& candidates)>;
// The answers for the candidates [first, first + answers.size()), final once reported.
using DeleteAnswersReport = std::function<void(size_t first, std::vector<DeleteAnswer> answers)>;
// A DeleteBatchGate that answers a group of candidates at a time, in their order, each group
// as soon as its copies are safe, so that the pass deletes those while the next are copied;
// it returns once every candidate is answered. May be asked on a thread of the session's
// own while the batch saves the history.
using DeleteGroupGate = std::function<void(const std::vector<DeleteCandidate>& candidates,
                                           const DeleteAnswersReport& report)>;

// One message of a deletion pass: to delete, or kept by a gate (named in the status in
// message order, once the replies before it are read).
struct DeletionStep {
  int number = 0;   // on the server, as the notes name it
  std::string uid;  // the server's lasting name for it, where it gave one
  bool remove = false;
  std::string keptWhy;
};

struct SessionServices {
  Person* person = nullptr;         // prompts and message boxes; required
  BatchProcessor* batch = nullptr;  // required by the step machine, not by the account test
  store::AppState* app = nullptr;   // optional: every status is mirrored to SetStatus
  ConnectionFactory connect;        // empty: ConnectTcp
  DeleteBatchGate beforeDeleteAll;  // optional: without it every spam message is deleted
  DeleteGroupGate deleteGroups;     // optional: asked instead of beforeDeleteAll where set
  // Where the texts of a mailbox larger than the session holds in memory go (the install
  // folder), in a spool file without a name; empty: every text is held in memory.
  std::string spoolFolder;
};

// What a login reports; the account test shows it as it is.
enum class LoginResult {
  Ok,
  NoConnection,  // the connection was lost, timed out or TLS could not be set up
  ServerBusy,    // the greeting was not the protocol's OK, or the server said "not now"
  NoPassword,    // the credentials prompt was cancelled at the first attempt
  Refused,       // user name or password refused (or unusable), prompt cancelled
  // The server takes no password over a plain connection (IMAP LOGINDISABLED, a refusal
  // that asks for TLS): nothing was sent, or the refusal said why.
  NeedsSecureConnection,
  // Logged in, but the server would not open the mailbox (IMAP: a refused SELECT); only
  // the account test, which opens the mailbox read-only to see, reports it so.
  MailboxRefused,
};

// The key a mailbox's remembered judgements are kept under: the protocol, the user and
// the server (not the port, which the connection security changes), so that an account
// changed to another mailbox starts afresh and a deleted one's are dropped
// (store/judged_mail_store.h).
std::string MailboxAccountKey(const SessionConfig& config);

}  // namespace engine
