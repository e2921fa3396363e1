// A connection-security value the settings file should not hold (10010=3, -1) is no
// reason to talk in the clear: the mailbox is refused before any byte goes out.
#include <gtest/gtest.h>

#include "tests/support/session_rig.h"

namespace engine {
namespace {

TEST(UnknownSecurityTest, MailboxIsRefusedBeforeAnythingIsSent) {
  for (char kind : {'P', 'I'}) {
    for (int security : {3, -1, 1000}) {
      SCOPED_TRACE(std::string(1, kind) + " " + std::to_string(security));
      testsupport::SessionRig rig(kind);
      rig.config.security = SecurityFromSetting(security);
      // A server that would take the password in the clear.
      rig.script->Transcript(kind == 'P' ? "S: +OK ready" : "S: * OK ready");
      MailboxSession& session = rig.Run();
      EXPECT_EQ(session.Status(),
                "Connection Error\nunknown connection security (setting 10010): choose none, "
                "STARTTLS or TLS; nothing was sent");
      EXPECT_EQ(rig.script->Sent(), "");
      EXPECT_EQ(rig.batch.Calls(), 0);
    }
  }
}

}  // namespace
}  // namespace engine
