/*
 * Runs the command line on the standard streams and exits with its status.
 */
#include <unistd.h>

#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
    vertulan::cli::prepareProcess();
    // Has to precede the first stream I/O.
    std::ios::sync_with_stdio(false);
    const int status = vertulan::cli::run(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
    std::cout.flush();
    std::cerr.flush();
    return status;
}
