#!/usr/bin/env bash
# cmake --install of the build folder: into a prefix of its own (as the README's
# ~/.local) the MIME database there knows .vrl files; staged with DESTDIR (as a
# package is) it is left alone.
# usage: test_install.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
command -v update-mime-database >/dev/null || { echo "update-mime-database is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "the install"; }
grep -q '^application/x-vertulan-algorithm:\*\.vrl$' "$work/prefix/share/mime/globs" 2>/dev/null ||
  fail "after the install into a prefix .vrl has no type in $work/prefix/share/mime"
[ -s "$work/prefix/share/mime/mime.cache" ] || fail "no mime.cache in the prefix"

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/stage.log" 2>&1 || { cat "$work/stage.log"; fail "the staged install"; }
[ -e "$work/stage/usr/share/mime/packages/vertulan.xml" ] || fail "the staged install has no MIME type"
[ ! -e "$work/stage/usr/share/mime/mime.cache" ] || fail "the staged install wrote a MIME database of its own"
exit $failed
