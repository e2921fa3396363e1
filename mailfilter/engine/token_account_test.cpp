#include "mailfilter/engine/token_account_test.h"

#include "mailfilter/engine/account_test.h"
#include "mailfilter/engine/session_factory.h"

namespace engine {
namespace {

class FixedToken : public AccessTokenSource {
 public:
  explicit FixedToken(std::string token) : token_(std::move(token)) {}
  // There is nothing to renew a fixed token from: a refused one stays refused.
  TokenFetch Fetch(bool renew) override {
    if (renew) return {TokenFetch::SignInAgain, "", "the given access token was refused"};
    return {TokenFetch::Ok, token_, ""};
  }

 private:
  std::string token_;
};

}  // namespace

std::shared_ptr<AccessTokenSource> FixedAccessToken(std::string token) {
  return std::make_shared<FixedToken>(std::move(token));
}

LoginResult RunTokenAccountTest(const Protocol& protocol, const std::string& server,
                                const std::string& userName, SaslMechanism mechanism,
                                std::shared_ptr<AccessTokenSource> tokens,
                                const store::FilterSettings& settings, Person& person,
                                const ConnectionFactory& connect, std::string* statusText) {
  SessionConfig config;
  config.protocol = &protocol;
  config.host = server;
  config.userName = userName;
  config.mechanism = mechanism;
  config.tokens = std::move(tokens);
  ApplySettings(config, settings);
  return RunConfiguredAccountTest(std::move(config), person, connect, statusText);
}

}  // namespace engine
