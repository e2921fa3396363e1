#include "mailfilter/engine/sasl_exchange.h"

#include "platform/ascii_case.h"

namespace engine {
namespace {

constexpr size_t kPop3CommandLimit = 255;  // RFC 5034 4, CR LF included

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         platform::EqualsIgnoringCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

bool SaysBusy(const std::string& line) {
  for (const char* code : {"[UNAVAILABLE]", "[SYS/TEMP]", "[IN-USE]", "[LOGIN-DELAY]"})
    if (line.find(code) != std::string::npos) return true;
  return false;
}

}  // namespace

SaslExchange::SaslExchange(SaslProtocol protocol, SaslMechanism mechanism,
                           std::string initialResponse, std::string imapTag,
                           bool initialResponseAllowed)
    : protocol_(protocol),
      mechanism_(mechanism),
      initialResponse_(std::move(initialResponse)),
      tag_(std::move(imapTag)),
      initialResponseAllowed_(initialResponseAllowed) {}

std::string SaslExchange::Start() {
  std::string command = protocol_ == SaslProtocol::Imap
                            ? tag_ + " AUTHENTICATE " + SaslMechanismName(mechanism_)
                            : std::string("AUTH ") + SaslMechanismName(mechanism_);
  std::string withResponse = command + " " + initialResponse_ + "\r\n";
  bool fits = protocol_ == SaslProtocol::Imap ? initialResponseAllowed_
                                              : withResponse.size() <= kPop3CommandLimit;
  if (fits) {
    responseSent_ = true;
    return withResponse;
  }
  return command + "\r\n";
}

SaslOutcome SaslExchange::OnLine(const std::string& line) {
  reply_.clear();
  if (line == "+" || StartsWith(line, "+ ")) {
    if (!responseSent_) {
      // The empty challenge that asks for the response we did not send with the command.
      responseSent_ = true;
      reply_ = initialResponse_ + "\r\n";
      return SaslOutcome::Pending;
    }
    if (acknowledged_) return SaslOutcome::Broken;  // a second challenge: not this mechanism
    challenge_ = ParseSaslErrorChallenge(line.size() > 2 ? line.substr(2) : "");
    if (!challenge_) challenge_ = SaslErrorChallenge{};
    acknowledged_ = true;
    reply_ = std::string(SaslErrorAcknowledgement(mechanism_)) + "\r\n";
    return SaslOutcome::Pending;
  }
  if (protocol_ == SaslProtocol::Imap) {
    if (StartsWith(line, "* ")) return SaslOutcome::Pending;  // untagged data, e.g. CAPABILITY
    if (!StartsWith(line, tag_ + " ")) return SaslOutcome::Broken;
  }
  return Finish(line);
}

SaslOutcome SaslExchange::Finish(const std::string& line) {
  finalLine_ = line;
  std::string rest = protocol_ == SaslProtocol::Imap ? line.substr(tag_.size() + 1) : line;
  if (protocol_ == SaslProtocol::Imap ? StartsWith(rest, "OK") : StartsWith(rest, "+OK"))
    return SaslOutcome::Ok;
  bool refused = protocol_ == SaslProtocol::Imap ? StartsWith(rest, "NO") || StartsWith(rest, "BAD")
                                                 : StartsWith(rest, "-ERR");
  if (!refused) return SaslOutcome::Broken;
  return SaysBusy(rest) ? SaslOutcome::ServerBusy : SaslOutcome::Refused;
}

bool RenewedTokenMayHelp(const SaslExchange& exchange) {
  return !exchange.Challenge() || exchange.Challenge()->TokenRejected();
}

}  // namespace engine
