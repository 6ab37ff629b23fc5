#pragma once
// The checks (`valid`) that several methods share: one expected value, and
// the least and greatest of a run of values. A method's own checks (an
// expression of _index or of the pass number) live in its own unit; a check
// that a second method needs moves here.
#include "describe/layout_field.h"
#include "describe/layout_methods.h"

namespace vertulan::layout {

// The field holds the value `v` as its block writes it: a literal, a Long
// Double by its expected parts, or a note where Kaitai Struct or the
// JavaScript runtime cannot say it exactly.
void valueCheck(BlockField& f, Extended v, const Describing& d);

// Every value lies between the values `x` and `y` as the block writes them
// (min and max; none where one of them is no finite number).
void boundsCheck(BlockField& f, Extended x, Extended y);

}  // namespace vertulan::layout
