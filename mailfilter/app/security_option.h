// The --security option of `mailfilter check` and `mailfilter test-account`.
#pragma once

#include <optional>
#include <string>

namespace app {

// "none" 0, "starttls" 1, "tls" 2; nullopt for anything else.
std::optional<int> ParseSecurityOption(const std::string& text);

}  // namespace app
