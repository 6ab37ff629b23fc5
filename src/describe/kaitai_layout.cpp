// The layout as a whole: the plan of the run (layout_plan.h), its fields in
// the room of the file (layout_seq.h), and around them the document: meta,
// the doc with every note, the CRC fields at the ends, what is left that no
// reader can split, and the user types (layout_types.h). Methods plug in
// through layout_methods.h, never here.
#include "describe/kaitai_layout.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/cp1251.h"
#include "describe/layout_docs.h"
#include "describe/layout_field.h"
#include "describe/layout_literals.h"
#include "describe/layout_plan.h"
#include "describe/layout_seq.h"
#include "describe/layout_types.h"

namespace vertulan {
namespace {

using namespace layout;

// The field of all that is written from `first` on, where random texts
// without a terminator follow each other and no reader finds where each ends.
Field restField(const Node& first, bool crcEnd, LayoutDocs& docs) {
    Field f;
    f.attrs.push_back({"id", "rest"});
    if (crcEnd)
        f.attrs.push_back({"size", quoted("_io.size - _io.pos - 8")});
    else
        f.attrs.push_back({"size-eos", "true"});
    const std::string block = docs.block(first.block);
    f.doc = "Всё, что пишется начиная с " + (first.cycle ? "цикла, " + block : block) +
            ": случайные тексты без NULL-терминатора идут подряд, и где кончается каждый, не узнать.";
    docs.note(f.doc);
    return f;
}

Field crcField(const std::string& id, std::string doc) {
    Field f;
    f.attrs = {{"id", id}, {"type", "str"}, {"size", "8"}, {"encoding", "ASCII"}};
    f.doc = std::move(doc);
    return f;
}

}  // namespace

KaitaiLayout kaitaiLayout(const Program& program, const std::vector<Block>& blocks, const LayoutOptions& o) {
    LayoutDocs docs(blocks);
    LayoutTypes types;
    const std::vector<Node> top = planRun(program, o);
    for (const PreparedBlock& b : program.blocks)
        if (b.method && b.outOfLimits) docs.docNote(docs.block(b.index) + ": значение вне пределов типа, блок не пишется.");

    // The fields up to the first texts whose ends cannot be found.
    std::size_t readable = 0;
    while (readable < top.size() && top[readable].readable) ++readable;
    // Those fields: all of them, or a copy of the first ones.
    std::vector<Node> firstNodes;
    if (readable < top.size()) firstNodes.assign(top.begin(), top.begin() + std::ptrdiff_t(readable));
    const std::vector<Node>& described = readable < top.size() ? firstNodes : top;

    std::int64_t least = 0, most = 0;
    for (const Node& n : top) {
        least = saturated(Int128(least) + n.least);
        most = saturated(Int128(most) + n.most);
    }
    const std::int64_t room0 = o.maxFileSize - (o.crcBegin ? 8 : 0);
    const bool exact = least == most;
    if (most > room0 && !exact)
        docs.note("Файл может дойти до наибольшего размера (" + std::to_string(o.maxFileSize) +
                  " байт), и запись тогда кончится раньше; где именно, зависит от случайных текстов.");

    std::string seq;
    // Room for the fields at once, more than most need: pages never written
    // take no memory, and a text that outgrows its room is held twice while
    // it moves.
    seq.reserve(4096 + described.size() * 512);
    std::int64_t room = room0;
    const bool complete = SeqWriter(docs, types).emit(described, room, exact, seq, 2);
    if (complete && readable < top.size()) restField(top[readable], o.crcEnd, docs).render(seq, 2);
    if (!complete)
        docs.note("Запись файла кончается раньше конца алгоритма: описаны только байты, которые остаются в файле.");
    const bool crcEnd = o.crcEnd && complete && (!exact || least + 8 <= room0);
    if (o.crcEnd && complete && !crcEnd) docs.note("CRC32 в конце не помещается в наибольший размер файла и не пишется.");

    std::string crcDoc;
    if (o.crcBegin || crcEnd) {
        crcDoc = "CRC-32 (как у ZIP и PNG) восемью шестнадцатеричными цифрами";
        docs.note("Kaitai Struct не вычисляет CRC-32: поля CRC32 читаются, но не проверяются.");
    }

    std::string y;
    y += "meta:\n";
    y += "  id: " + o.id + "\n";
    y += "  ks-version: 0.11\n";
    if (!o.title.empty()) y += "  title: " + quoted(o.title) + "\n";
    y += std::string("  endian: ") + (o.bigEndian ? "be" : "le") + "\n";
    y += "  encoding: windows-1251\n";
    std::string doc = "Файл, который vertulan-cli generate пишет по алгоритму";
    if (!o.title.empty()) doc += " " + o.title;
    doc += std::string(". Числа ") + (o.bigEndian ? "старшим байтом вперёд" : "младшим байтом вперёд") +
           ", тексты в Windows-1251.";
    for (const std::string& s : docs.notes()) doc += "\n" + s;
    for (const std::string& s : docs.docNotes()) doc += "\n" + s;
    y += "doc: " + quoted(doc) + "\n";
    y += "seq:\n";
    // The fields, then the types, each made on its own and put together
    // once: the fields of a long algorithm are most of the document, held
    // twice at most.
    std::string first, last;
    if (o.crcBegin) {
        Field f = crcField("crc_begin", complete ? crcDoc + " всех байтов после него"
                                                 : "Место CRC32 в начале: запись кончается раньше, и оно остаётся 00000000");
        if (!complete) f.valid.push_back({"", quoted("\"00000000\"")});
        f.render(first, 2);
    }
    if (crcEnd)
        crcField("crc_end", crcDoc + (o.crcBegin ? " всех байтов перед ним, с \"00000000\" на месте CRC32 в начале: "
                                                   "CRC32 в конце вычисляется первым"
                                                 : " всех байтов перед ним"))
            .render(last, 2);
    if (first.empty() && seq.empty() && last.empty()) y.back() = ' ', y += "[]\n";
    const std::string typeText = types.render(o.bigEndian);
    y += first;
    const std::size_t total = y.size() + seq.size() + last.size() + typeText.size();
    if (seq.capacity() >= total) {
        // The fields' text has room for the rest: the head moves in before them.
        seq.insert(0, y);
        std::string().swap(y);
        y.swap(seq);
    } else {
        y.reserve(total);
        y += seq;
        std::string().swap(seq);
    }
    y += last;
    y += typeText;
    return {std::move(y), docs.notes()};
}

std::string kaitaiId(std::string_view utf8Name) {
    static const char* const kLatin[] = {
        "a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
        "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya"};
    const std::string bytes = utf8_to_cp1251(utf8Name);
    std::string id;
    auto add = [&](std::string_view s) {
        for (char c : s) {
            if (c == '_' && (id.empty() || id.back() == '_')) continue;
            id += c;
        }
    };
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') add(std::string(1, char(c - 'A' + 'a')));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) add(std::string(1, char(c)));
        else if (c >= 0xC0) add(kLatin[(c - 0xC0) % 32]);
        else if (c == 0xA8 || c == 0xB8) add("e");
        else add("_");
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    // Always behind the program's name: an id of its own (`long_double`,
    // `cycle_2`), of a runtime (`kaitai_stream`), of YAML (`null`) or of a
    // target language (`none`, `true`, `string`) becomes a name no one else has.
    return id.empty() ? "vertulan" : "vertulan_" + id;
}

}  // namespace vertulan
