// Runs one whole mailbox session against a ModelServer, as the check cycle would, and
// reports what the person at the screen and the time-keeper would see.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "mailfilter/engine/mailbox_session.h"
#include "tests/reliability/model_server.h"

namespace reliability {

struct SessionRun {
  std::chrono::milliseconds elapsed{0};
  std::string status;
  int batches = 0;
  size_t judged = 0;  // messages handed to the batch
};

// kind 'P' or 'I'; adjust may change the configuration before the session is made;
// batchHoldMs is how long the batch takes.
SessionRun RunSession(ModelServer& server, char kind, int timeoutMs,
                      const std::function<void(engine::SessionConfig&)>& adjust = {},
                      int batchHoldMs = 0);

}  // namespace reliability
