#pragma once
// vertulan-cli: the generator from a terminal.
#include <iosfwd>

namespace vertulan::cli {

// Runs one command line; returns the exit status (0 done, 1 refused or
// failed, 2 usage error). `out` gets results, `err` messages and progress.
// A result that cannot be written to `out` makes the status 1.
int run(int argc, char** argv, std::ostream& out, std::ostream& err, bool errIsTerminal);

// What main() does first: SIGPIPE ignored, closed standard descriptors taken.
void prepareProcess();

}  // namespace vertulan::cli
