#include "tests/reliability/session_run.h"

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/reliability/verdict_batch.h"
#include "tests/support/session_rig.h"

namespace reliability {

SessionRun RunSession(ModelServer& server, char kind, int timeoutMs,
                      const std::function<void(engine::SessionConfig&)>& adjust, int batchHoldMs) {
  engine::SessionConfig config;
  config.protocol = &engine::ProtocolForLetter(kind);
  config.accountName = "Faults";
  config.host = "127.0.0.1";
  config.port = server.Port();
  config.userName = "bob";
  config.password = "secret";
  config.timeoutMs = timeoutMs;
  if (adjust) adjust(config);
  testsupport::ScriptedPerson person;
  VerdictBatch batch(batchHoldMs);
  engine::SessionServices services;
  services.person = &person;
  services.batch = &batch;
  auto session = engine::MakeSession(config, services);
  const auto start = std::chrono::steady_clock::now();
  testsupport::RunToEnd(*session);
  SessionRun run;
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  run.status = session->Status();
  run.batches = batch.Calls();
  run.judged = batch.Judged();
  return run;
}

}  // namespace reliability
