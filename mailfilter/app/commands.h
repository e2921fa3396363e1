// The mail filter's commands; each returns the process exit code.
#pragma once

namespace app {

int RunBackgroundProgram(int argc, char** argv);   // no argument: the background program
int RunShowCommand(int argc, char** argv);         // mailfilter show
int RunQuitCommand(int argc, char** argv);         // mailfilter quit
int RunCheckCommand(int argc, char** argv);        // mailfilter check [--dry-run]
int RunSetupCommand(int argc, char** argv);        // mailfilter setup DIR
int RunTestAccountCommand(int argc, char** argv);  // mailfilter test-account ...
int RunQuarantineCommand(int argc, char** argv);   // mailfilter quarantine ...
int RunSignInCommand(int argc, char** argv);       // mailfilter sign-in ACCOUNT ...
void PrintUsage();

}  // namespace app
