// An account's token command: a program the user already gets access tokens from, whose
// first output line is the token. Run without a shell: the command text is split into
// words (quotes and backslashes as a shell would read them, nothing expanded), and the
// program is given a bounded time.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace signin {

// The words of commandLine; nullopt for an unclosed quote or an empty command.
std::optional<std::vector<std::string>> SplitCommandLine(const std::string& commandLine);

struct TokenCommandResult {
  bool ok = false;
  std::string accessToken;  // the first line of the output, when ok
  std::string problem;      // why not, never with the output in it
};

// Runs the command with standard input from /dev/null; its standard error passes through
// (it is the user's own program and may explain itself there). Killed after timeoutMs.
TokenCommandResult RunTokenCommand(const std::string& commandLine, int timeoutMs);

}  // namespace signin
