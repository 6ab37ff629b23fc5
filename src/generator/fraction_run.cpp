#include "generator/fraction_run.h"

#include <cstring>

namespace vertulan {

namespace {

// One loop per form, the conversion inline (a cast rounds to nearest as
// encodeValue does).
template <class T>
std::size_t writeAs(FractionRun& r, unsigned char* out, std::size_t max, Extended& last) {
    Extended n = r.n, v = last;
    const Extended step = r.step, end = r.end, bound = r.bound;
    std::size_t k = 0;
    if (r.up) {
        for (; k < max && n < bound; ++k, out += sizeof(T), n = n + step) {
            v = n > end ? end : n;
            const T x = static_cast<T>(v);
            std::memcpy(out, &x, sizeof(T));
        }
    } else {
        for (; k < max && n > bound; ++k, out += sizeof(T), n = n + step) {
            v = n < end ? end : n;
            const T x = static_cast<T>(v);
            std::memcpy(out, &x, sizeof(T));
        }
    }
    r.n = n;
    last = v;
    return k;
}

std::size_t writeExtended(FractionRun& r, unsigned char* out, std::size_t max, Extended& last) {
    std::size_t k = 0;
    for (; k < max && r.more(); ++k, out += 10, r.n = r.n + r.step) {
        last = r.value();
        std::memcpy(out, &last, 10);
    }
    return k;
}

}  // namespace

std::size_t writeFractions(const WriterRow& row, FractionRun& run, unsigned char* out, std::size_t max,
                           Extended& last) {
    if (!row.bigEndian) {
        switch (row.encoding) {
        case Encoding::Double: return writeAs<double>(run, out, max, last);
        case Encoding::Single: return writeAs<float>(run, out, max, last);
        case Encoding::Extended: return writeExtended(run, out, max, last);
        default: break;
        }
    }
    const std::size_t w = std::size_t(row.width);
    std::size_t k = 0;
    for (; k < max && run.more(); ++k, out += w, run.n = run.n + run.step) {
        last = run.value();
        encodeValue(row, last, out);
    }
    return k;
}

}  // namespace vertulan
