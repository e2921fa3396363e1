#include "popupshield/core/shield_commands.h"

#include "platform/hidden_window.h"
#include "popupshield/core/shield_messages.h"

namespace shield {
namespace {

int Post(uint32_t message, const char* what, std::ostream& err) {
  std::string error;
  if (!platform::PostWindowMessage(kShieldWindowTitle, message, &error)) {
    err << "popupshield: no popup shield is running to open the " << what << " (" << error << ")\n";
    return 1;
  }
  return 0;
}

void Usage(std::ostream& out) {
  out << "usage: popupshield            run the popup shield\n"
         "       popupshield zones      open the ActiveX zone settings of the running one\n"
         "       popupshield language   open the language settings of the running one\n";
}

}  // namespace

int RunShieldCommand(const std::string& command, std::ostream& out, std::ostream& err) {
  if (command == "zones") return Post(kOpenZoneSettingsMessage, "zone settings", err);
  if (command == "language") return Post(kOpenLanguageSettingsMessage, "language settings", err);
  if (command == "help" || command == "--help" || command == "-h") {
    Usage(out);
    return 0;
  }
  err << "popupshield: unknown command '" << command << "'\n";
  Usage(err);
  return 2;
}

}  // namespace shield
