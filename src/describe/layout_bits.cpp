// Bit fields in a layout: Kaitai Struct's bit-sized integers (b3, b11, read
// most significant bit first, as the run packs them; b24le for a field of
// whole bytes reversed; b1 is its boolean; a 64-bit field on a byte boundary
// is u8be or u8le, which every runtime reads). A fixed value and a counter are checked while their
// values stay exact in a reader's doubles (below 2^53); iterations and random
// values are described, not checked.
#include <string>

#include "describe/layout_docs.h"
#include "describe/layout_literals.h"
#include "describe/layout_methods.h"

namespace vertulan::layout {

void bitsShape(Item& it, const PreparedBlock& b) {
    it.form = Item::Form::Bits;
    it.count = b.bitValues;
    it.repeated = *b.method == FillMethod::Iteration || *b.method == FillMethod::Random;
    it.followsPass = b.counter.has_value();
    it.runBytes = b.index == b.bitRunBlock ? std::int64_t(b.bitRunBits / 8) : 0;
}

void bitsDescribe(BlockField& f, const Describing& d) {
    const PreparedBlock& b = *f.item.block;
    const int n = b.bits;
    f.type = "b" + std::to_string(n) + (b.order == ByteOrder::Little ? "le" : "");
    if (n == 64 && b.bitOffset % 8 == 0) {
        // On a byte boundary (as every value of it then is): the JavaScript
        // runtime reads bit-sized integers of at most 32 bits.
        f.type = b.order == ByteOrder::Little ? "u8le" : "u8be";
    } else if (n > 32) {
        d.docs.note(d.docs.block(b.index) + ": среда выполнения JavaScript читает битовые поля не длиннее 32 бит.");
    }
    f.doc += "; " + std::to_string(n) + (b.order == ByteOrder::Little ? " бит, байты в обратном порядке"
                                                                       : " бит, старшим битом вперёд");
    constexpr Int128 kExact = Int128(1) << 52;
    const std::string k = d.passNo.empty() ? "0" : d.passNo;
    const std::uint64_t last = f.item.runs == 0 ? 0 : f.item.runs - 1;
    switch (*b.method) {
    case FillMethod::Fixed:
        // Kaitai Struct reads b1 as a boolean.
        if (n == 1)
            f.valid.push_back({"", b.a != 0 ? "true" : "false"});
        else if (Int128(b.a) < kExact)
            f.valid.push_back({"", quoted(int128Text(Int128(b.a)))});
        return;
    case FillMethod::Counter: {
        if (n == 1) break;  // a boolean: no arithmetic
        const CounterKernel& c = *b.counter;
        if (c.carrying) {
            const Int128 end = c.from + Int128(last) * c.by;
            if (c.from < 0 || end < 0 || c.from >= kExact || end >= kExact) break;
            std::string expr = "(" + int128Text(c.from) +
                               (c.by < 0 ? " - " + k + " * " + int128Text(-c.by) : " + " + k + " * " + int128Text(c.by)) +
                               ")";
            if (c.divisor != 1) expr = "(" + expr + " / " + std::to_string(c.divisor) + ")";
            if (c.modulus) expr = "(" + expr + " % " + std::to_string(c.modulus) + ")";
            f.valid.push_back({"", quoted(expr)});
            f.doc += "; счётчик с переносом";
            return;
        }
        // start + k * step modulo 2^N, from the start and step taken modulo 2^N.
        if (n > 52) break;
        const std::uint64_t modulus = std::uint64_t(1) << n;
        const std::uint64_t start = c.start % modulus, step = c.step % modulus;
        if (Int128(start) + Int128(last) * Int128(step) >= kExact) break;
        f.valid.push_back({"", quoted("(" + std::to_string(start) + " + " + k + " * " + std::to_string(step) + ") % " +
                                      std::to_string(modulus))});
        f.doc += "; счётчик по модулю " + std::to_string(modulus);
        return;
    }
    case FillMethod::Random: f.doc += "; случайные значения"; return;
    default: f.doc += "; значения не проверяются"; return;
    }
    f.doc += "; Kaitai Struct не вычислит это точно, значение не проверяется";
}

}  // namespace vertulan::layout
