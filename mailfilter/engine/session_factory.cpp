#include "mailfilter/engine/session_factory.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "mailfilter/engine/account_secrets.h"
#include "mailfilter/store/account_store.h"

namespace engine {
namespace {

// The text up to the next "|" (or the end), and the position after it.
std::string NextField(const std::string& line, size_t* from) {
  size_t bar = line.find('|', *from);
  std::string field =
      line.substr(*from, bar == std::string::npos ? std::string::npos : bar - *from);
  *from = bar == std::string::npos ? line.size() : bar + 1;
  return field;
}

}  // namespace

std::unique_ptr<MailboxSession> MakeSession(SessionConfig config, SessionServices services) {
  const Protocol& protocol = *config.protocol;
  return protocol.makeSession(std::move(config), std::move(services));
}

void ApplySettings(SessionConfig& config, const store::FilterSettings& settings) {
  config.port = settings.*config.protocol->portSetting;
  // The file may hold any number: below the key's least of one minute, every wait would
  // fail at once, and minutes past what an int of milliseconds can count give the longest
  // wait instead of wrapping round (the account test has no cycle to bound them first).
  const int64_t ms =
      int64_t{store::Bounded(settings, &store::FilterSettings::timeoutMinutes)} * 60000;
  config.timeoutMs = static_cast<int>(std::min<int64_t>(ms, INT_MAX));
  config.security = SecurityFromSetting(settings.connectionSecurity);
  config.maxMessageBytes =
      static_cast<int64_t>(store::Bounded(settings, &store::FilterSettings::maxMessageMB)) << 20;
}

SessionConfig ConfigFromAccountLine(const Protocol& protocol, const std::string& line,
                                    int accountIndex, const store::FilterSettings& settings) {
  SessionConfig config;
  config.protocol = &protocol;
  size_t from = 0;
  config.accountName = NextField(line, &from);
  config.host = NextField(line, &from);
  config.userName = NextField(line, &from);
  std::string rest = line.substr(std::min(from, line.size()));
  config.password = rest == "*" ? std::string() : rest;
  config.accountIndex = accountIndex;
  ApplySettings(config, settings);
  return config;
}

SessionConfig RestoreConfig(const store::QuarantineSource& source, const std::string& installPath,
                            const store::FilterSettings& settings) {
  const Protocol& protocol = ProtocolForLetter(source.kind);
  std::vector<store::EngineAccountLine> lines;
  store::AccountStore(installPath).LoadForEngine(&lines);
  int index = 0;
  for (const store::EngineAccountLine& line : lines) {
    if (&ProtocolForLetter(line.protocolLetter) != &protocol) continue;
    SessionConfig config = ConfigFromAccountLine(protocol, line.fields, index++, settings);
    if (config.accountName == source.accountName && config.host == source.host &&
        config.userName == source.user) {
      // The restore signs in as the check does: a token, or the keyring's password.
      ApplySignIn(AccountSecrets::Open(installPath)->ForAccount(protocol.fileLetter, line.fields),
                  &config);
      return config;
    }
  }
  SessionConfig config;
  config.protocol = &protocol;
  config.accountName = source.accountName;
  config.host = source.host;
  config.userName = source.user;
  ApplySettings(config, settings);
  return config;
}

}  // namespace engine
