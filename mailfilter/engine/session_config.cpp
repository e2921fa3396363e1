#include "mailfilter/engine/session_config.h"

namespace engine {

ConnectionSecurity SecurityFromSetting(int32_t value) {
  switch (value) {
    case store::kStartTls:
      return ConnectionSecurity::StartTls;
    case store::kTls:
      return ConnectionSecurity::Tls;
    case store::kPlain:
      return ConnectionSecurity::Plain;
    default:
      // Falling back to plain text would send the password in the clear.
      return ConnectionSecurity::Unknown;
  }
}

std::string MailboxAccountKey(const SessionConfig& config) {
  std::string key(config.protocol ? config.protocol->optionName : std::string_view("?"));
  key += ':';
  key += config.userName;
  key += '@';
  key += config.host;
  return key;
}

}  // namespace engine
