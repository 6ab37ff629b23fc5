#pragma once
// The fields of a layout's seq: a Field and its YAML, the field of a data
// block (its id, then what the block's method says of it, then how often it
// repeats and where the file cuts it short), the field of a cycle and of an
// empty symbol string. A method fills a BlockField in its own unit; the
// attributes every block field shares are made here once.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "describe/layout_plan.h"

namespace vertulan::layout {

struct Describing;
class LayoutDocs;

using Attributes = std::vector<std::pair<std::string, std::string>>;  // in order, values ready for YAML

// One field of the description.
struct Field {
    Attributes attrs;
    Attributes valid;  // one pair with an empty key: valid: VALUE
    std::string doc;

    void render(std::string& out, int indent) const;
};

// What the method of a data block says of its field.
struct BlockField {
    const Item& item;
    std::uint64_t count;   // the values or texts of it in the file
    std::string type;      // "" for none (texts read as bytes)
    Attributes form;       // after the type: how a text ends (terminator, size)
    Attributes valid;      // the checks
    std::string doc;       // the block's doc, and what the method adds
};

// The field of the first `count` values or texts of a data block.
Field blockField(const Node& n, std::uint64_t count, const Describing& d);

// The type and form of texts: "str" where `asText` (else bytes), then their
// terminator or their size (with the record number's digits when numbered).
void textForm(BlockField& f, bool asText);

// The field `id` of a cycle's type, repeated `passes` times (-1: once, not repeated).
Field cycleField(const std::string& id, const std::string& type, std::int64_t passes, std::string doc);

// The field of an empty symbol string, where the run ends with an error.
Field stopField(const Node& n, const LayoutDocs& docs);

}  // namespace vertulan::layout
