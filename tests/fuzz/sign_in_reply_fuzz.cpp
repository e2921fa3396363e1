// What a hostile mail server or token endpoint sends a signing-in client: the server's
// lines of a SASL exchange (its challenges and replies) and the endpoint's token answer.
// The exchange must end or ask for another line, send the token at most once, and answer
// every challenge with the mechanism's acknowledgement only; a refused token answer holds
// no token.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailfilter/engine/sasl_exchange.h"
#include "mailfilter/signin/oauth_provider.h"
#include "mailfilter/signin/token_client.h"

namespace {

using engine::SaslExchange;
using engine::SaslMechanism;
using engine::SaslOutcome;
using engine::SaslProtocol;

void CheckExchange(std::string_view text, SaslProtocol protocol, SaslMechanism mechanism,
                   bool initialResponse) {
  const std::string response = engine::SaslInitialResponse(mechanism, "user", "TOKEN", "h", 1);
  SaslExchange exchange(protocol, mechanism, response, "a001", initialResponse);
  std::string sent = exchange.Start();
  int responses = sent.find(response) != std::string::npos ? 1 : 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line(text.substr(at, end == std::string_view::npos ? end : end - at));
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    SaslOutcome outcome = exchange.OnLine(line);
    const std::string& reply = exchange.Reply();
    if (outcome != SaslOutcome::Pending && !reply.empty()) abort();
    if (reply == response + "\r\n") {
      ++responses;
    } else if (!reply.empty() &&
               reply != std::string(engine::SaslErrorAcknowledgement(mechanism)) + "\r\n") {
      abort();
    }
    if (responses > 1) abort();
    if (outcome != SaslOutcome::Pending) return;
  }
}

void CheckTokenAnswer(std::string_view text) {
  signin::TokenAnswer answer = signin::ParseTokenAnswer(200, std::string(text), 1000);
  if (answer.outcome != signin::TokenOutcome::Ok && !answer.accessToken.empty()) abort();
  if (answer.outcome == signin::TokenOutcome::Ok && answer.accessToken.empty()) abort();
  signin::TokenAnswer refused = signin::ParseTokenAnswer(400, std::string(text), 1000);
  if (refused.outcome == signin::TokenOutcome::Ok || !refused.accessToken.empty()) abort();
  (void)signin::FormUnescape(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckExchange(text, mode & 1 ? SaslProtocol::Pop3 : SaslProtocol::Imap,
                mode & 2 ? SaslMechanism::OAuthBearer : SaslMechanism::XOAuth2, (mode & 4) != 0);
  (void)engine::ParseSaslErrorChallenge(text);
  CheckTokenAnswer(text);
  return 0;
}
