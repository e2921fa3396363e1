// What the login reads from a greeting's "[CAPABILITY ...]" code and from a CAPABILITY
// reply: whole words only, in any case, and nothing from a greeting's free text.
#include "mailfilter/engine/imap/imap_capabilities.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(ImapCapabilitiesTest, GreetingNamesThemOnlyInItsCode) {
  struct Case {
    const char* greeting;
    bool known, literalPlus, loginDisabled, saslIr;
    const char* mechanism;  // one it offers, or ""
  };
  const Case cases[] = {
      {"* OK [CAPABILITY IMAP4rev1 LITERAL+ SASL-IR AUTH=XOAUTH2] ready\r\n", true, true, false,
       true, "XOAUTH2"},
      {"* OK [capability imap4rev1 logindisabled auth=oauthbearer] hi\r\n", true, false, true,
       false, "OAUTHBEARER"},
      // Free text is no announcement: the client asks instead.
      {"* OK ready, LOGINDISABLED and LITERAL+ are words here\r\n", false, false, false, false, ""},
      // Words that only contain a capability's name are not it.
      {"* OK [CAPABILITY IMAP4rev1 XLITERAL+ LOGINDISABLEDX] ready\r\n", true, false, false, false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.greeting);
    const ImapLoginCapabilities offered = GreetingCapabilities(c.greeting);
    EXPECT_EQ(offered.known, c.known);
    EXPECT_EQ(offered.literalPlus, c.literalPlus);
    EXPECT_EQ(offered.loginDisabled, c.loginDisabled);
    EXPECT_EQ(offered.saslIr, c.saslIr);
    if (*c.mechanism != '\0') {
      EXPECT_TRUE(offered.Offers(c.mechanism));
    } else {
      EXPECT_TRUE(offered.mechanisms.empty());
    }
  }
}

TEST(ImapCapabilitiesTest, ReplyNamesThemInItsLinesAndItsTaggedCode) {
  const ImapLoginCapabilities lines = ReplyCapabilities(
      "* CAPABILITY IMAP4rev1 STARTTLS\r\n* CAPABILITY AUTH=PLAIN LOGINDISABLED\r\n",
      "a003 OK\r\n");
  EXPECT_TRUE(lines.known);
  EXPECT_TRUE(lines.loginDisabled);
  EXPECT_TRUE(lines.Offers("PLAIN"));
  EXPECT_FALSE(lines.Offers("XOAUTH2"));

  const ImapLoginCapabilities code =
      ReplyCapabilities("", "a003 OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] done\r\n");
  EXPECT_TRUE(code.known);
  EXPECT_TRUE(code.saslIr);
  EXPECT_TRUE(code.Offers("XOAUTH2"));

  // Other untagged responses name nothing.
  const ImapLoginCapabilities none =
      ReplyCapabilities("* OK LOGINDISABLED soon\r\n* BYE LITERAL+\r\n", "a003 OK\r\n");
  EXPECT_FALSE(none.known);
  EXPECT_FALSE(none.loginDisabled);
  EXPECT_FALSE(none.literalPlus);
}

}  // namespace
}  // namespace engine
