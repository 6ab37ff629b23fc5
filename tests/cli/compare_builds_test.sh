#!/bin/bash
# scripts/compare-builds.py on two programs: the same build twice passes;
# a build whose output differs by one byte, or whose message differs, fails
# with the difference shown and the case kept; a path that is no program is a
# usage error.
#   compare_builds_test.sh VERTULAN_CLI COMPARE_BUILDS_PY
set -u
cli=$1 tool=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out=$(python3 "$tool" "$cli" "$cli" --count 60 --jobs 2) || fail "the same build twice: exit $?: $out"
last=$(tail -n 1 <<<"$out")
[[ $last =~ ^[0-9]+\ passed,\ 0\ failed ]] || fail "the same build twice: $last"

# One byte more in every file that generate writes under -o out.bin.
cat >"$dir/longer.sh" <<EOS
#!/bin/bash
"$cli" "\$@"; status=\$?
[ "\$1" = generate ] && [ -f out.bin ] && printf x >>out.bin
exit \$status
EOS
# Another standard error (a message of its own).
cat >"$dir/noisy.sh" <<EOS
#!/bin/bash
"$cli" "\$@"; status=\$?
[ "\$1" = check ] && echo extra >&2
exit \$status
EOS
chmod +x "$dir/longer.sh" "$dir/noisy.sh"
for wrapper in longer noisy; do
    out=$(python3 "$tool" "$cli" "$dir/$wrapper.sh" --count 40 --no-fixtures --jobs 2 --keep "$dir/kept-$wrapper")
    status=$?
    [ "$status" = 1 ] || fail "$wrapper: exit $status, expected 1: $out"
    last=$(tail -n 1 <<<"$out")
    [[ $last =~ ^[0-9]+\ passed,\ [1-9][0-9]*\ failed ]] || fail "$wrapper: $last"
    case $wrapper in
    longer) grep -q "file out.bin: .* first difference at byte" <<<"$out" || fail "longer: no byte shown: $out" ;;
    noisy) grep -q "^    +extra" <<<"$out" || fail "noisy: no line shown: $out" ;;
    esac
    kept=$(ls -d "$dir/kept-$wrapper"/gen-* | head -n 1)
    [ -x "$kept/repro.sh" ] && [ -d "$kept/input" ] && [ -d "$kept/old" ] && [ -d "$kept/new" ] ||
        fail "$wrapper: no kept case in $dir/kept-$wrapper"
    # The kept case runs again to the same difference.
    (cd "$kept" && ./repro.sh >/dev/null 2>&1) || fail "$wrapper: repro.sh failed"
    diff -r "$kept/old" "$kept/rerun-old" >/dev/null || fail "$wrapper: the old build's rerun differs from its run"
done

python3 "$tool" "$cli" "$dir/none" --count 1 >/dev/null 2>&1
[ $? = 2 ] || fail "a path that is no program: not a usage error"
echo "compare-builds.py: ok"
