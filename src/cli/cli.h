#pragma once
// vertulan-cli: the generator from a terminal.
#include <iosfwd>

namespace vertulan::cli {

// Runs one command line; returns the exit status (0 done, 1 refused or
// failed, 2 usage error). `out` gets results, `err` messages and progress.
int run(int argc, char** argv, std::ostream& out, std::ostream& err, bool errIsTerminal);

}  // namespace vertulan::cli
