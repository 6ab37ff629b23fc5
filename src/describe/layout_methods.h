#pragma once
// The fill methods in a layout, one row each: what a block of the method
// writes (shape: the Item's form, number and values, see layout_plan.h) and
// what its field says (describe: the Kaitai type, the form of texts, the
// checks and the doc, see layout_field.h). Each row lives in a unit of its
// own, layout_<method>.cpp; a new method adds that unit, its row below and
// its case in methodLayout().
#include <string>

#include "core/catalogue.h"
#include "describe/kaitai_layout.h"
#include "describe/layout_field.h"
#include "describe/layout_plan.h"

namespace vertulan::layout {

class LayoutDocs;
class LayoutTypes;

// Where a field is being made: the docs and notes, the user types, and the
// expression of the number of the pass of the cycle around ("" outside cycles).
struct Describing {
    LayoutDocs& docs;
    LayoutTypes& types;
    const std::string& passNo;
};

struct MethodLayout {
    // Called for a block that writes (a method, its values within the type's limits).
    void (*shape)(Item& item, const PreparedBlock& b, const LayoutOptions& options);
    // Called for each field of a block that `shape` gave a form of values or
    // texts; `f.type` is empty at first, `f.doc` the block's doc.
    void (*describe)(BlockField& f, const Describing& d);
};

extern const MethodLayout kFixedLayout;      // layout_fixed.cpp
extern const MethodLayout kIterationLayout;  // layout_iteration.cpp
extern const MethodLayout kSymbolsLayout;    // layout_symbols.cpp
extern const MethodLayout kRandomLayout;     // layout_random.cpp
extern const MethodLayout kCounterLayout;    // layout_counter.cpp

const MethodLayout& methodLayout(FillMethod method);

}  // namespace vertulan::layout
