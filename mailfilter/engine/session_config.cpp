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

}  // namespace engine
