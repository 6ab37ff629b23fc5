#!/bin/sh
# vertulan-cli.exe runs on a bare Windows: it imports only Windows' own DLLs,
# none of the toolchain's (libstdc++, libgcc, winpthread) nor zlib1.dll.
set -e
objdump=$1 exe=$2
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "imports:" $dlls
[ -n "$dlls" ]
for dll in $dlls; do
  case $(echo "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|shell32.dll|ntdll.dll|ws2_32.dll|bcrypt.dll|api-ms-win-*.dll) ;;
    *) echo "not a Windows DLL: $dll"; exit 1 ;;
  esac
done
