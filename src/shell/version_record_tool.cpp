// Build step: writes the program's version record as a C array initialiser.
//   version_record_tool <major.minor.patch.build> <output file>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/version_record.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s VERSION OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string version = argv[1];
    vertulan::VersionRecordFields fields;
    size_t at = 0;
    // A trailing dot leaves `at` equal to the length, where c_str() still holds the terminating
    // zero, so that part reads as 0.
    for (int i = 0; i < 4 && at <= version.size(); ++i) {
        fields.fileVersion[i] = std::uint16_t(std::strtoul(version.c_str() + at, nullptr, 10));
        const size_t dot = version.find('.', at);
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    fields.strings = {{"FileDescription", "Vertulan"},
                      {"FileVersion", version},
                      {"InternalName", "vertulan"},
                      {"OriginalFilename", "vertulan"},
                      {"ProductName", "Vertulan"},
                      {"ProductVersion", version}};
    const auto record = vertulan::buildVersionRecord(fields);

    // Binary mode keeps the line ends the same on Windows.
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    for (size_t i = 0; i < record.size(); ++i)
        std::fprintf(out, "0x%02X,%s", record[i], (i % 16 == 15) ? "\n" : "");
    std::fprintf(out, "\n");
    // Buffered bytes may be written only here, so a failed close fails the build step.
    return std::fclose(out) == 0 ? 0 : 1;
}
