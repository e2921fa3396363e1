// Runs one of the built programs (build/bin) as a child process with extra environment,
// collecting its exit code, standard output and standard error.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
  int exitCode = -1;
  std::string out, err;
};

std::string BuiltProgram(const std::string& name);  // VANTREL_BINARY_DIR/bin/name

// The environment for a child that must not touch the user's own files: a registry hive
// and a runtime folder (for the hidden windows, 0700) inside dir.
std::map<std::string, std::string> IsolatedEnvironment(const std::string& dir);

// stdinText goes to the child's standard input (which is not a terminal).
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& stdinText = "", int timeoutSeconds = 120);

// A program left running in the background until Wait (or the destructor, which kills it).
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& path, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // The exit code, or -1 when it has not ended within timeoutMs.
  int Wait(int timeoutMs);
  bool Running();
  // Sends the signal to the running program (nothing once it has ended).
  void Signal(int signal);
  std::string Output();  // standard output and error so far (after Wait: all of it)

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::string logPath_;
};

}  // namespace testsupport
