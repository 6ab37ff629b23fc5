#!/usr/bin/env bash
# The bash completion of vertulan-cli: sourced into a shell without the
# bash-completion package, asked for the words a user would press Tab on, and
# held against the options vertulan-cli's own help lists.
# usage: test_completion.sh COMPLETION_FILE VERTULAN_CLI
set -uo pipefail
completion=$(realpath "$1")
cli=$(realpath "$2")
# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: the completion file does not load"; exit 1; }
complete -p vertulan-cli | grep -q -- '-F _vertulan_cli' || { echo "FAIL: not registered for vertulan-cli"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub 'two words' glob
touch a.vrl b.bin 'two words/x.vrl' 'Демо.vrl' sub/c.vrl
# Names that are patterns too, and algorithms in capitals.
touch glob/a1.vrl 'glob/a[1].vrl' glob/UPPER.VRL glob/Mixed.Vrl glob/other.txt

# The completions of the last word, sorted, one line.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _vertulan_cli
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '
}

failed=0
passed=0
# words typed (the last is the one under the cursor; '' is an empty word) | expected
while IFS='|' read -r words expected; do
    [[ -z $words || $words == \#* ]] && continue
    eval "set -- $words"
    got=$(complete_line "$@")
    read -ra want <<<"$expected"   # split on blanks, never expanded as patterns
    expected=$( ((${#want[@]})) && printf '%s\n' "${want[@]}" | LC_ALL=C sort | paste -sd' ')
    expected=${expected//@/ }
    if [[ $got == "$expected" ]]; then
        passed=$((passed + 1))
    else
        echo "FAIL: [$words] gave [$got], expected [$expected]"
        failed=$((failed + 1))
    fi
done <<'CASES'
vertulan-cli ''                          | --help --version check crc describe generate
vertulan-cli ge                          | generate
vertulan-cli --v                         | --version
# Algorithm files and the folders that may hold them, blanks and all.
vertulan-cli generate ''                 | a.vrl glob sub two@words Демо.vrl
vertulan-cli check Д                     | Демо.vrl
vertulan-cli describe tw                 | two@words
vertulan-cli generate two\ words/        | two@words/x.vrl
# A name is taken as it is, not as a pattern; .vrl in any case.
vertulan-cli check glob/a[                | glob/a[1].vrl
vertulan-cli crc glob/a[                  | glob/a[1].vrl
vertulan-cli check glob/U                 | glob/UPPER.VRL
vertulan-cli generate glob/               | glob/Mixed.Vrl glob/UPPER.VRL glob/a1.vrl glob/a[1].vrl
# Options of each command.
vertulan-cli generate --crc              | --crc-begin --crc-end
vertulan-cli generate --n                | --no-overwrite --null-terminator
vertulan-cli generate --ma               | --manifest=
vertulan-cli describe --ma               |
vertulan-cli crc -                       | --help --offset -h
vertulan-cli check -                     | --help --strict -h
vertulan-cli check --s                   | --strict
# Where a value is expected: any file after -o, none after --seed.
vertulan-cli generate a.vrl -o b         | b.bin
vertulan-cli generate a.vrl --output = b | b.bin
vertulan-cli generate a.vrl --output=b   | --output=b.bin
vertulan-cli generate a.vrl -ob          | -ob.bin
vertulan-cli generate a.vrl --seed ''    |
vertulan-cli generate a.vrl --seed = ''  |
vertulan-cli crc --offset ''             |
# crc reads any file; after -- everything is a file name.
vertulan-cli crc b                       | b.bin
vertulan-cli check -- ''                 | a.vrl glob sub two@words Демо.vrl
vertulan-cli unknown ''                  |
CASES

# Every option the help names is offered after its command (generate's and
# describe's: the usage lines of generate; crc's: --offset).
help=$("$cli" --help) || { echo "FAIL: $cli --help"; exit 1; }
generate_options=$(printf '%s\n' "$help" | sed -n '/^  vertulan-cli generate/,/^  vertulan-cli describe/p' |
                   grep -o -- '--[a-z-]*' | sort -u)
[[ $(wc -l <<<"$generate_options") -ge 8 ]] || { echo "FAIL: the help's options of generate: $generate_options"; exit 1; }
offered=$(complete_line vertulan-cli generate -)
for option in $generate_options --output --help -o; do
    if [[ " $offered " == *" $option "* ]]; then
        passed=$((passed + 1))
    else
        echo "FAIL: generate - does not offer $option (offered: $offered)"
        failed=$((failed + 1))
    fi
done
offered=$(complete_line vertulan-cli describe -)
for option in $(grep -vx -- --manifest <<<"$generate_options") --help -o; do
    [[ " $offered " == *" $option "* ]] || { echo "FAIL: describe - does not offer $option"; failed=$((failed + 1)); }
done
printf '%s\n' "$help" | grep -q -- '--offset' && [[ $(complete_line vertulan-cli crc --o) == --offset= ]] ||
    { echo "FAIL: crc --o"; failed=$((failed + 1)); }

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
