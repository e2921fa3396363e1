#include "mailfilter/signin/loopback_redirect.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/support/test_browser.h"

namespace signin {
namespace {

struct Visit {
  std::string path;
  long expectedStatus;
};

// Runs Wait while a "browser" visits each path in turn.
RedirectResult WaitWhileVisiting(LoopbackRedirect& redirect, const std::string& state,
                                 const std::vector<Visit>& visits, int timeoutMs = 10000) {
  auto browser = std::async(std::launch::async, [&] {
    for (const Visit& v : visits) {
      std::string body;
      EXPECT_EQ(testsupport::FetchOnce(redirect.RedirectUri() + v.path, &body), v.expectedStatus)
          << v.path;
      EXPECT_EQ(body.find("code"), std::string::npos) << "the page must not echo the request";
    }
  });
  RedirectResult result = redirect.Wait(state, timeoutMs);
  browser.get();
  return result;
}

TEST(LoopbackRedirect, ListensOnLoopbackAtAPortOfItsOwn) {
  LoopbackRedirect a, b;
  ASSERT_TRUE(a.Listening() && b.Listening());
  EXPECT_NE(a.Port(), b.Port());
  EXPECT_EQ(a.RedirectUri(), "http://127.0.0.1:" + std::to_string(a.Port()) + "/");
}

TEST(LoopbackRedirect, TakesTheCodeOfTheMatchingState) {
  LoopbackRedirect redirect;
  // A browser's icon request first: answered 404, the wait goes on.
  RedirectResult got =
      WaitWhileVisiting(redirect, "s1", {{"favicon.ico", 404}, {"?code=abc%2Fdef&state=s1", 200}});
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.code, "abc/def");
}

TEST(LoopbackRedirect, RefusesAndEnds) {
  struct Case {
    std::string query, error;
  };
  const Case cases[] = {
      {"?code=abc&state=other", "state mismatch"},
      {"?code=abc", "state mismatch"},
      {"?error=access_denied&error_description=User%20said%20no&state=s1",
       "the provider refused the sign-in: access_denied (User said no)"},
      {"?state=s1", "no authorization code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    LoopbackRedirect redirect;
    RedirectResult got = WaitWhileVisiting(redirect, "s1", {{c.query, 400}});
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
  }
}

TEST(LoopbackRedirect, ForgedRequestEndsTheWaitSoNoSecondTryIsTaken) {
  LoopbackRedirect redirect;
  auto forged = std::async(std::launch::async, [&] {
    return testsupport::FetchOnce(redirect.RedirectUri() + "?code=evil&state=guess");
  });
  RedirectResult got = redirect.Wait("secret-state", 10000);
  EXPECT_EQ(forged.get(), 400);
  EXPECT_FALSE(got.ok);
  EXPECT_TRUE(got.code.empty());
}

TEST(LoopbackRedirect, GivesUpAfterItsTime) {
  LoopbackRedirect redirect;
  auto start = std::chrono::steady_clock::now();
  RedirectResult got = redirect.Wait("s", 300);
  EXPECT_FALSE(got.ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace signin

namespace signin {
namespace {

TEST(LoopbackRedirect, CancelEndsTheWaitAtOnce) {
  LoopbackRedirect redirect;
  std::atomic<bool> cancel{false};
  auto canceller = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  RedirectResult got = redirect.Wait("s", 60000, &cancel);
  canceller.get();
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, "the sign-in was cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace signin
