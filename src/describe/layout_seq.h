#pragma once
// The walk that turns the plan into fields: the nodes in order while the room
// of the file lasts. A cycle is a field of its own type (made once in
// LayoutTypes from the fields of its body); where the run ends inside a
// cycle, its whole passes are one field and the pass it ends in a type of
// its own. The fields of data blocks come from layout_field.h, so a new
// method changes nothing here.
#include <cstdint>
#include <string>
#include <vector>

#include "describe/layout_plan.h"

namespace vertulan::layout {

class LayoutDocs;
class LayoutTypes;

class SeqWriter {
public:
    SeqWriter(LayoutDocs& docs, LayoutTypes& types) : docs_(docs), types_(types) {}

    // Fields of `nodes` into `out` while `room` lasts; false when the run stops inside.
    bool emit(const std::vector<Node>& nodes, std::int64_t& room, bool exact, std::string& out, int indent);

private:
    // The type `name` made of the fields of the cycle's body while `room`
    // lasts, pass_no standing for the number of its pass inside.
    void defineType(const Node& n, const std::string& name, std::int64_t& room, bool exact);
    // The type of all passes of the cycle, made once.
    void defineCycle(const Node& n, const std::string& name);
    // The type of a cycle's field: with the number of the pass that it
    // starts at, counted over the whole run, where values inside follow it.
    std::string typeOf(const Node& n, const std::string& name, const std::string& first) const;

    LayoutDocs& docs_;
    LayoutTypes& types_;
    std::string passNo_;  // the expression of that number where fields are emitted now; "" outside cycles
};

}  // namespace vertulan::layout
