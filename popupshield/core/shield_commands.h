// `popupshield zones` and `popupshield language`: post a request to the running shield.
#pragma once

#include <ostream>
#include <string>

namespace shield {

// Runs the subcommand; returns the exit status (2 for an unknown one).
int RunShieldCommand(const std::string& command, std::ostream& out, std::ostream& err);

}  // namespace shield
