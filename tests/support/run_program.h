// Runs one of the built programs (build/bin) as a child process with extra environment,
// collecting its exit code, standard output and standard error.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
  int exitCode = -1;
  std::string out, err;
};

std::string BuiltProgram(const std::string& name);  // VANTREL_BINARY_DIR/bin/name

// stdinText goes to the child's standard input (which is not a terminal).
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& stdinText = "", int timeoutSeconds = 120);

}  // namespace testsupport
