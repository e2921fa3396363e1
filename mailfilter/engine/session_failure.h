// Why a mailbox could not be checked, read from the session's status text: what the
// check command's exit status, the service's log and the desktop notifications go by.
#pragma once

#include <string>

namespace engine {

enum class SessionFailure {
  None,
  Connection,   // unreachable, lost, timed out, or the server said "not now"
  Login,        // user name or password refused, or none given
  Certificate,  // the server's certificate was refused
  Protocol,     // the server answered outside the protocol
};

// The failure a failed session's status text names (never None).
SessionFailure ClassifyFailure(const std::string& status);

// Whether the user must act before the next check can succeed (a wrong password, a
// refused certificate); other failures may mend themselves.
inline bool NeedsTheUser(SessionFailure failure) {
  return failure == SessionFailure::Login || failure == SessionFailure::Certificate;
}

// A short English name of the failure for log lines ("login refused", ...).
const char* FailureName(SessionFailure failure);

}  // namespace engine
