#include "mailfilter/app/security_option.h"

#include "mailfilter/store/filter_settings.h"

namespace app {

std::optional<int> ParseSecurityOption(const std::string& text) {
  if (text == "none") return store::kPlain;
  if (text == "starttls") return store::kStartTls;
  if (text == "tls") return store::kTls;
  return std::nullopt;
}

}  // namespace app
