#include "mailfilter/engine/session_config.h"

namespace engine {

ConnectionSecurity SecurityFromSetting(int32_t value) {
  switch (value) {
    case store::kStartTls:
      return ConnectionSecurity::StartTls;
    case store::kTls:
      return ConnectionSecurity::Tls;
    default:
      return ConnectionSecurity::Plain;
  }
}

}  // namespace engine
