#!/bin/sh
# Runs a Qt Test program of the Windows build under Wine and prints its
# report, also when the program is stopped. Qt Test's report goes to a file:
# Wine does not pass a console program's standard output on when it is no
# terminal.
#   wine_qt_test.sh WINE64 PROGRAM.exe [ARGUMENTS...]
set -u
wine64=$1 program=$2
shift 2
report=$(mktemp)
trap 'cat "$report"; rm -f "$report"' EXIT
trap 'exit 143' TERM INT
"$wine64" "$program" -o "$report,txt" "$@"
