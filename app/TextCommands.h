#pragma once

#include "StartArguments.h"

// --print, --from-text and --check, which need no window and no display: the answer to show,
// with the status to exit with. The data goes to standard output, every message is one line
// on standard error, and a command that fails writes nothing on standard output.
//   0  done: the text printed, the file saved, the file one that Save writes as it is
//   1  refused or failed: the reader's failure, a text that cannot be taken, Save's refusal
//      or the file layer's failure, what --check found
//   2  the command line itself: an unknown option, a folder that is not there (StartArguments)
StartRequest RunTextCommand(const StartRequest &request, char *argv[]);
