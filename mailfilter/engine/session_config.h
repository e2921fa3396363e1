// What a conversation with a mail server is set up with: the account's configuration,
// the services around it, and what its parts report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mailfilter/engine/batch.h"
#include "mailfilter/engine/connection.h"
#include "mailfilter/engine/person.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/app_state.h"

namespace engine {

// How the conversation is protected (the settings' values 0, 1 and 2).
enum class ConnectionSecurity {
  Plain,     // plain text on the protocol's port
  StartTls,  // the protocol's STARTTLS after the greeting, before any credential
  Tls,       // TLS from the first byte
};

// The setting's value as the engine has always read it: 1 STARTTLS, 2 TLS, anything else
// plain.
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
};

// Asked just before a message judged spam is deleted; false keeps it on the server.
using DeleteGate =
    std::function<bool(size_t batchIndex, const FetchedMessage& message, std::string* why)>;

// One message the batch judged spam, as the deletion pass is about to delete it.
struct DeleteCandidate {
  size_t batchIndex = 0;
  const FetchedMessage* message = nullptr;
  // The record the batch made of it (no body); nullptr when the batch handed back none.
  const store::HistoryRecord* record = nullptr;
};
struct DeleteAnswer {
  bool allowed = false;
  std::string why;  // when not allowed
};
// Asked once, before the deletion pass sends its first command, with every message it is
// to delete; one answer per candidate. For gates that cost less for all the messages
// together than one by one (the quarantine's copies wait for the disk once, not once per
// message). Takes the place of DeleteGate when set.
using DeleteBatchGate =
    std::function<std::vector<DeleteAnswer>(const std::vector<DeleteCandidate>& candidates)>;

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
  DeleteGate beforeDelete;          // optional
  DeleteBatchGate beforeDeleteAll;  // optional; asked instead of beforeDelete
};

// What a login reports; the account test shows it as it is.
enum class LoginResult {
  Ok,
  NoConnection,  // the connection was lost, timed out or TLS could not be set up
  ServerBusy,    // the greeting was not the protocol's OK, or the server said "not now"
  NoPassword,    // the credentials prompt was cancelled at the first attempt
  Refused,       // user name or password refused (or unusable), prompt cancelled
};

}  // namespace engine
