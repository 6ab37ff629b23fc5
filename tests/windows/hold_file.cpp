// A Windows program that holds a file open as a viewer does: for reading,
// sharing it for reading ("read") or for reading and writing ("readwrite").
// It says "held" on standard output once the file is open and keeps it open
// until its standard input ends.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const DWORD share = std::strcmp(argv[2], "readwrite") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    for (char c; std::fread(&c, 1, 1, stdin) == 1;) {
    }
    CloseHandle(file);
    return 0;
}
