/*
 * Builds the fields of a layout's seq and writes them as YAML. For a data block, blockField lets
 * the block's method fill a BlockField, then puts id, type, form and repeat in that order and
 * moves the checks and doc over; textForm serves methods that write texts. Cycles and stops get
 * simpler fields of their own. Nothing is text until render runs.
 */
#include "describe/layout_field.h"

#include "describe/layout_docs.h"
#include "describe/layout_literals.h"
#include "describe/layout_methods.h"
#include "describe/layout_types.h"

namespace vertulan::layout {

void Field::render(std::string& out, int indent) const {
    const std::string pad(std::size_t(indent), ' ');
    bool first = true;
    // The first attribute carries the dash that opens the list item; the rest, with `valid` and
    // `doc`, align under it by two spaces.
    for (const auto& [k, v] : attrs) {
        out += pad + (first ? "- " : "  ") + k + ": " + v + "\n";
        first = false;
    }
    // A lone pair with an empty key is written as a scalar, `valid: VALUE`; otherwise the pairs
    // form a map such as min and max.
    if (valid.size() == 1 && valid[0].first.empty()) {
        out += pad + "  valid: " + valid[0].second + "\n";
    } else if (!valid.empty()) {
        out += pad + "  valid:\n";
        for (const auto& [k, v] : valid) out += pad + "    " + k + ": " + v + "\n";
    }
    if (!doc.empty()) out += pad + "  doc: " + quoted(doc) + "\n";
}

// The checks are of the forms every target of the compiler builds: a value
// (or an expression of `_index`), min and max. No `expr` (Nim has no `_`),
// no list literals (C++98 has none), and a Long Double by a type whose
// parameters are the expected parts.
Field blockField(const Node& n, std::uint64_t count, const Describing& d) {
    const Item& it = n.item;
    const PreparedBlock& b = *it.block;
    // The block's doc goes in first because methods append to it.
    BlockField made{it, count, "", {}, {}, d.docs.block(b.index)};
    methodLayout(*b.method).describe(made, d);
    if (made.type == "long_double") d.types.useLongDouble();

    Field f;
    f.attrs.push_back({"id", "block_" + std::to_string(b.index)});
    if (!made.type.empty()) f.attrs.push_back({"type", made.type});
    f.attrs.insert(f.attrs.end(), made.form.begin(), made.form.end());
    if (it.repeated) {
        f.attrs.push_back({"repeat", "expr"});
        f.attrs.push_back({"repeat-expr", std::to_string(count)});
    }
    f.valid = std::move(made.valid);
    // The doc speaks of a cut only when fewer values are in the file than the block writes, such
    // as 3 of 10.
    if (count < it.count)
        made.doc += "; файл кончается после " + std::to_string(count) + " из " + std::to_string(it.count);
    f.doc = std::move(made.doc);
    return f;
}

void textForm(BlockField& f, bool asText) {
    const Item& it = f.item;
    if (asText) f.type = "str";
    if (it.terminated) {
        f.form.push_back({"terminator", "0"});
    } else {
        const std::int64_t stem = std::int64_t(it.stem.size());
        // The digits of the record number make the size vary: with a 5-byte stem and a 1-byte
        // suffix the size is 6 plus the digits, so 7 bytes at _index 9 and 8 at _index 10.
        if (it.numbered)
            f.form.push_back({"size", quoted(std::to_string(stem + std::int64_t(recordSuffix().size())) +
                                             " + _index.to_s.length")});
        else
            f.form.push_back({"size", std::to_string(stem)});
    }
}

Field cycleField(const std::string& id, const std::string& type, std::int64_t passes, std::string doc) {
    Field f;
    f.attrs.push_back({"id", id});
    f.attrs.push_back({"type", type});
    if (passes >= 0) {
        f.attrs.push_back({"repeat", "expr"});
        f.attrs.push_back({"repeat-expr", std::to_string(passes)});
    }
    f.doc = std::move(doc);
    return f;
}

Field stopField(const Node& n, const LayoutDocs& docs) {
    Field f;
    f.attrs.push_back({"id", "block_" + std::to_string(n.block)});
    // Size 0 consumes no bytes, so the field only marks the place and carries the doc.
    f.attrs.push_back({"size", "0"});
    f.doc = docs.block(n.block) + "; пустая строка: запись файла здесь кончается с ошибкой";
    return f;
}

}  // namespace vertulan::layout
