#include <gtest/gtest.h>

#include <set>

#include "mailfilter/signin/oauth_provider.h"
#include "mailfilter/signin/pkce.h"

namespace signin {
namespace {

TEST(Pkce, S256ChallengeOfTheRfcExample) {
  // RFC 7636 Appendix B.
  EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, VerifiersAreFreshAndOfTheUnreservedSet) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    PkcePair pair = MakePkcePair();
    EXPECT_EQ(pair.verifier.size(), 43u);
    EXPECT_EQ(pair.verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos);
    EXPECT_EQ(pair.challenge, PkceChallenge(pair.verifier));
    seen.insert(pair.verifier);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(OAuthProvider, PresetsAskForOfflineAccessAndCarryNoClient) {
  std::optional<OAuthProvider> google = ProviderPreset("google");
  std::optional<OAuthProvider> microsoft = ProviderPreset("microsoft");
  ASSERT_TRUE(google && microsoft);
  EXPECT_EQ(google->scopes, "https://mail.google.com/");
  EXPECT_NE(AuthorizationAddress(*google, "http://127.0.0.1:1/", "s", "c", "")
                .find("access_type=offline"),
            std::string::npos);
  EXPECT_NE(microsoft->scopes.find("offline_access"), std::string::npos);
  EXPECT_NE(microsoft->scopes.find("IMAP.AccessAsUser.All"), std::string::npos);
  EXPECT_NE(microsoft->scopes.find("POP.AccessAsUser.All"), std::string::npos);
  EXPECT_TRUE(google->clientId.empty() && microsoft->clientId.empty());
  EXPECT_EQ(ProviderProblem(*google), "no client id is set for the provider");
  EXPECT_FALSE(ProviderPreset("yahoo"));
  EXPECT_TRUE(ProviderPreset("generic"));
}

TEST(OAuthProvider, EndpointsMustBeHttps) {
  OAuthProvider p{"generic", "https://id.example/auth", "http://id.example/token", "mail", "id", "",
                  {}};
  EXPECT_EQ(ProviderProblem(p), "the provider's addresses must begin with https://");
  p.tokenEndpoint = "https://id.example/token";
  EXPECT_EQ(ProviderProblem(p), "");
  p.authorizationEndpoint.clear();
  EXPECT_EQ(ProviderProblem(p), "no authorization address is set");
}

TEST(OAuthProvider, AuthorizationAddressEscapesEveryValue) {
  OAuthProvider p{"generic",
                  "https://id.example/auth?tenant=x",
                  "https://id.example/token",
                  "mail offline_access",
                  "id&1",
                  "",
                  {}};
  std::string address =
      AuthorizationAddress(p, "http://127.0.0.1:5555/", "st=te", "chal", "al@x.example");
  EXPECT_EQ(address,
            "https://id.example/auth?tenant=x&response_type=code&client_id=id%261"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2F&scope=mail%20offline_access"
            "&state=st%3Dte&code_challenge=chal&code_challenge_method=S256"
            "&login_hint=al%40x.example");
}

TEST(OAuthProvider, FormUnescapeLeavesBrokenEscapesAlone) {
  EXPECT_EQ(FormUnescape("a%20b+c%2"), "a b c%2");
  EXPECT_EQ(FormUnescape("%zz%41"), "%zzA");
}

}  // namespace
}  // namespace signin
