// The unbuffered form of the verified writer, for comparison: for every value
// a write, a position query (which flushes the stream), a seek back, a read of
// the same bytes, a seek forward and a comparison.
//   bench_one_value FILE COUNT   writes COUNT "Unsigned Int" values 0, 1, ...
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_one_value FILE COUNT\n";
        return 2;
    }
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    { std::ofstream create(argv[1], std::ios::binary | std::ios::trunc); }
    std::fstream fs(argv[1], std::ios::in | std::ios::out | std::ios::binary);
    if (!fs) return 1;
    for (std::uint64_t i = 0; i < count; ++i) {
        const long double value = static_cast<long double>(i);
        const std::streamoff p0 = fs.tellp();
        const std::uint32_t out = static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
        std::uint32_t back = 0xFFFFFFFFu;
        fs.write(reinterpret_cast<const char*>(&out), 4);
        const std::streamoff p1 = fs.tellp();
        fs.seekg(p1 - 4);
        fs.read(reinterpret_cast<char*>(&back), 4);
        fs.seekp(p1);
        if (std::memcmp(&out, &back, 4) != 0 || p1 - p0 != 4) {
            std::cerr << "value " << i << " did not verify\n";
            return 1;
        }
    }
    return 0;
}
