/*
 * Walks the plan and writes its fields as text, taking the bytes of the nodes from room. emit()
 * and defineType() call each other: a cycle becomes a field whose type holds the fields of its
 * body, made by another emit(). With exact set, the walk ends at the node that no longer fits.
 */
#include "describe/layout_seq.h"

#include <algorithm>
#include <utility>

#include "describe/layout_docs.h"
#include "describe/layout_field.h"
#include "describe/layout_literals.h"
#include "describe/layout_methods.h"
#include "describe/layout_types.h"

namespace vertulan::layout {

// passNo_ is changed for the body alone and put back afterwards. Types of inner cycles are added
// before this one, since the body is emitted first.
void SeqWriter::defineType(const Node& n, const std::string& name, std::int64_t& room, bool exact) {
    std::string body;
    const std::string outer = std::exchange(passNo_, n.counts ? "pass_no" : "");
    emit(n.body, room, exact, body, 6);
    passNo_ = outer;
    types_.add(name, std::move(body), n.counts);
}

void SeqWriter::defineCycle(const Node& n, const std::string& name) {
    if (types_.has(name)) return;
    // The type must describe a full pass, so its body gets the largest room and not what is left
    // of the file.
    std::int64_t room = kHuge;
    defineType(n, name, room, false);
}

// With 3 inner passes, pass_no 2 and _index 1 give 2 * 3 + 1 = 7, the pass counted over the whole
// run.
std::string SeqWriter::typeOf(const Node& n, const std::string& name, const std::string& first) const {
    if (!n.counts) return name;
    const std::string pass = passNo_.empty() ? first : passNo_ + " * " + std::to_string(n.passes) + " + " + first;
    return quoted(name + "(" + pass + ")");
}

bool SeqWriter::emit(const std::vector<Node>& nodes, std::int64_t& room, bool exact, std::string& out, int indent) {
    const Describing describing{docs_, types_, passNo_};
    for (const Node& n : nodes) {
        if (!n.cycle) {
            if (n.item.form == Item::Form::Stop) {
                stopField(n, docs_).render(out, indent);
                return false;
            }
            if (exact && n.least > room) {
                const std::uint64_t k = n.item.fitting(room);
                blockField(n, k, describing).render(out, indent);
                room -= n.item.bytesOf(k);
                return false;
            }
            blockField(n, n.item.count, describing).render(out, indent);
            // Without exact a node may be larger than the room; min keeps room from going
            // negative.
            room -= std::min(room, n.least);
            continue;
        }
        if (n.passes == 0 || (n.most == 0 && !n.stops)) continue;  // writes nothing
        const std::string name = "cycle_" + std::to_string(n.block);
        std::int64_t pass = 0;
        for (const Node& c : n.body) pass = saturated(Int128(pass) + c.least);
        if (!n.stops && !(exact && n.least > room)) {
            defineCycle(n, name);
            cycleField(name, typeOf(n, name, "_index"), n.passes, docs_.cycle(n)).render(out, indent);
            room -= std::min(room, n.least);
            continue;
        }
        // The run ends inside this cycle: its whole passes, then the pass it ends in.
        const std::int64_t whole = n.stops || pass == 0 ? 0 : std::min<std::int64_t>(n.passes, room / pass);
        // With room 25 and 10 bytes a pass, two whole passes are described and 5 bytes are left
        // for the part.
        if (whole > 0) {
            defineCycle(n, name);
            cycleField(name, typeOf(n, name, "_index"), whole,
                       docs_.cycle(n) + "; файл кончается после " + std::to_string(whole) + " из них")
                .render(out, indent);
            room -= whole * pass;
        }
        // The last pass may lack fields of the full type, so it gets a separate name. Passes count
        // from 0, which makes whole its number.
        const std::string part = name + "_part";
        defineType(n, part, room, exact);
        cycleField(part, typeOf(n, part, std::to_string(whole)), -1,
                   docs_.cycle(n) + "; проход №" + std::to_string(whole + 1) + ", на котором файл кончается")
            .render(out, indent);
        return false;
    }
    return true;
}

}  // namespace vertulan::layout
