// Symbol strings in a layout (kSymbolsLayout, a row of layout_methods.h):
// the block's text repeated, with the record number and the terminator where
// the options ask for them; an empty text ends the run. Texts are checked as
// strings, or as bytes where a runtime could not decode them.
#include "describe/layout_docs.h"
#include "describe/layout_literals.h"
#include "describe/layout_methods.h"

namespace vertulan::layout {
namespace {

void shape(Item& it, const PreparedBlock& b, const LayoutOptions& o) {
    if (b.text.empty()) {
        it.form = Item::Form::Stop;
        return;
    }
    it.form = Item::Form::Texts;
    it.count = loopCount(b.a);
    it.stem = kindBytes(b.textKind, b.text);
    it.numbered = o.recordNumbers;
    it.terminated = writesTerminator(b, o.nullTerminator);
}

void describe(BlockField& f, const Describing& d) {
    const Item& it = f.item;
    const bool text = decodable(it.stem);
    textForm(f, text);
    if (!text) {
        f.doc += "; байт 0x98 (в Windows-1251 не символ): тексты описаны байтами";
        if (it.numbered) {
            f.doc += ", без проверки";
            d.docs.note(d.docs.block(it.block->index) +
                        ": в тексте байт 0x98, у которого нет символа в Windows-1251; тексты с "
                        "номерами записей описаны байтами и не проверяются.");
        } else {
            f.valid.push_back({"", quoted(ksBytes(it.stem))});
        }
    } else if (it.numbered) {
        f.valid.push_back({"", quoted(ksString(utf8(it.stem + recordSuffix())) + " + _index.to_s")});
    } else {
        f.valid.push_back({"", quoted(ksString(utf8(it.stem)))});
    }
}

}  // namespace

const MethodLayout kSymbolsLayout{shape, describe};

}  // namespace vertulan::layout
