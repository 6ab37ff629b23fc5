#!/bin/sh
# The portable zip runs on a bare Windows: every DLL that one of its programs
# or libraries imports is in the zip or is one of Windows' own.
#   zip_imports.sh OBJDUMP ZIP
set -eu
objdump=$1 zip=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
shipped=$(find "$work" -type f \( -iname '*.dll' -o -iname '*.exe' \) -exec basename {} \; | tr 'A-Z' 'a-z')
status=0
for file in $(find "$work" -type f \( -iname '*.dll' -o -iname '*.exe' \)); do
  for dll in $("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    if echo "$shipped" | grep -qx "$dll"; then continue; fi
    case $dll in
      kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|comdlg32.dll|\
      comctl32.dll|winspool.drv|imm32.dll|winmm.dll|version.dll|ws2_32.dll|dwmapi.dll|uxtheme.dll|\
      d3d9.dll|d3d11.dll|d3d12.dll|dxgi.dll|dwrite.dll|d2d1.dll|dcomp.dll|opengl32.dll|setupapi.dll|\
      netapi32.dll|userenv.dll|authz.dll|mpr.dll|shlwapi.dll|shcore.dll|msvcrt.dll|ntdll.dll|\
      crypt32.dll|wtsapi32.dll|bcrypt.dll|secur32.dll|iphlpapi.dll|dnsapi.dll|api-ms-win-*.dll) ;;
      *) echo "$(basename "$file") imports $dll, which is neither in the zip nor Windows' own"; status=1 ;;
    esac
  done
done
[ $status -eq 0 ] && echo "every import of $(echo "$shipped" | wc -l) programs and libraries is in the zip or Windows' own"
exit $status
