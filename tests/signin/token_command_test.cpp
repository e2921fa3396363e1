#include "mailfilter/signin/token_command.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/temp_dir.h"

namespace signin {
namespace {

TEST(SplitCommandLine, ReadsQuotesWithoutExpandingAnything) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"oauth-helper --account work", {"oauth-helper", "--account", "work"}},
      {"  a   b  ", {"a", "b"}},
      {"pass show 'mail/my account'", {"pass", "show", "mail/my account"}},
      {R"(get "a \"b\" $HOME" c\ d)", {"get", R"(a "b" $HOME)", "c d"}},
      {"get $(rm -rf x) `id` ; ls | cat",
       {"get", "$(rm", "-rf", "x)", "`id`", ";", "ls", "|", "cat"}},
      {"''", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<std::vector<std::string>> words = SplitCommandLine(c.line);
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, c.words);
  }
  EXPECT_FALSE(SplitCommandLine("get 'unclosed"));
  EXPECT_FALSE(SplitCommandLine("   "));
}

TEST(TokenCommand, FirstLineOfTheOutputIsTheToken) {
  TokenCommandResult r = RunTokenCommand("printf 'tok-123\\r\\nsecond line\\n'", 5000);
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.accessToken, "tok-123");
}

TEST(TokenCommand, RunsWithoutAShell) {
  testsupport::TempDir dir;
  std::string marker = dir.File("made");
  // With a shell the ";" would run touch; without one echo prints it all as words.
  TokenCommandResult r = RunTokenCommand("echo tok ; touch " + marker, 5000);
  EXPECT_FALSE(testsupport::FileExists(marker));
  EXPECT_FALSE(r.ok);  // "tok ; touch ..." is not a token
  EXPECT_EQ(r.problem, "the token command's first output line is not a token");
}

TEST(TokenCommand, FailuresSayWhyWithoutTheOutput) {
  struct Case {
    std::string command, problem;
  };
  const Case cases[] = {
      {"sh -c 'echo secret-output; exit 3'", "the token command failed (exit status 3)"},
      {"true", "the token command's first output line is not a token"},
      {"/nonexistent/helper", "the token command could not be started: /nonexistent/helper"},
      {"'", "the token command is empty or has an unclosed quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TokenCommandResult r = RunTokenCommand(c.command, 5000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.problem.rfind(c.problem, 0), 0u) << r.problem;
    EXPECT_EQ(r.problem.find("secret-output"), std::string::npos);
  }
}

TEST(TokenCommand, IsKilledAfterItsTime) {
  auto start = std::chrono::steady_clock::now();
  TokenCommandResult r = RunTokenCommand("sleep 30", 300);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.problem, "the token command did not finish within 0 seconds");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace signin
