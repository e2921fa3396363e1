// The mail filter's commands; each returns the process exit code.
#pragma once

namespace app {

// Exit status of `mailfilter check`.
inline constexpr int kCheckAllChecked = 0;  // every mailbox was checked
inline constexpr int kCheckSomeFailed = 1;  // a mailbox failed (or no check could run)
inline constexpr int kCheckUsageError = 2;  // unknown command or option

int RunBackgroundProgram(int argc, char** argv);   // mailfilter-window: the background program
int RunShowCommand(int argc, char** argv);         // mailfilter show
int RunQuitCommand(int argc, char** argv);         // mailfilter quit
int RunCheckCommand(int argc, char** argv);        // mailfilter check [--dry-run]
int RunSetupCommand(int argc, char** argv);        // mailfilter setup DIR
int RunTestAccountCommand(int argc, char** argv);  // mailfilter test-account ...
int RunQuarantineCommand(int argc, char** argv);   // mailfilter quarantine ...
int RunServiceCommand(int argc, char** argv);      // mailfilter service
int RunCheckNowCommand(int argc, char** argv);     // mailfilter check-now
int RunSendersCommand(int argc, char** argv);      // mailfilter senders [ANSWER ADDRESS]
int RunSignInCommand(int argc, char** argv);       // mailfilter sign-in ACCOUNT ...
void PrintUsage();

}  // namespace app
