// The account test of an account that signs in with an OAuth 2.0 access token: connect
// and log in with the token's mechanism, without reading any mail.
#pragma once

#include <memory>
#include <string>

#include "mailfilter/engine/access_tokens.h"
#include "mailfilter/engine/account_test.h"
#include "mailfilter/engine/sasl_mechanism.h"

namespace engine {

// As RunAccountTest, with mechanism and tokens in place of the password.
LoginResult RunTokenAccountTest(const Protocol& protocol, const std::string& server,
                                const std::string& userName, SaslMechanism mechanism,
                                std::shared_ptr<AccessTokenSource> tokens,
                                const store::FilterSettings& settings, Person& person,
                                const ConnectionFactory& connect,
                                std::string* statusText = nullptr);

// A source that hands out one fixed token (a token typed or piped in for the test).
std::shared_ptr<AccessTokenSource> FixedAccessToken(std::string token);

}  // namespace engine
