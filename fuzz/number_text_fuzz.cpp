// Number texts: the check, both readings and the writing on any input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/number_text.h"
#include "core/text.h"

using namespace vertulan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (char sep : {',', '.'}) {
        bool reported = false;
        const bool accepted = iIs_Number(text, kNumberMin, kNumberMax, sep);
        const Extended v = dString_To_Float(text, sep, [&](const Message&) { reported = true; });
        // A text the wide check accepts is never reported; one it rejects always is.
        if (!text.empty() && trimmed(text) == text && accepted == reported)
            __builtin_trap();
        if (reported && v != -1) __builtin_trap();
        if (std::isnan(v)) __builtin_trap();
    }
    const Extended n = dString_To_Number(text);
    if (std::isnan(n)) __builtin_trap();
    if (std::isfinite(n) && dString_To_Number(asNumber_To_String(n)) != n) __builtin_trap();

    if (size >= sizeof(Extended)) {
        // Any value arithmetic can produce reads back from its text.
        Extended raw;
        std::memcpy(&raw, data, 10);
        std::memset(reinterpret_cast<char*>(&raw) + 10, 0, sizeof raw - 10);
        if (std::isfinite(raw) && std::fpclassify(raw) != FP_SUBNORMAL) {
            Extended value = raw * 1;  // normalised by the FPU
            if (std::isfinite(value) && dString_To_Number(asNumber_To_String(value)) != value) __builtin_trap();
        }
    }
    return 0;
}
