// The background program, the one part of the mail filter that shows windows. It is
// started as `mailfilter` without a command, which hands over to it.
#include "mailfilter/app/commands.h"

int main(int argc, char** argv) { return app::RunBackgroundProgram(argc, argv); }
