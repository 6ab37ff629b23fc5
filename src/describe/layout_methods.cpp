/*
 * Picks the row of shape and describe functions for a fill method. A method without a case of its
 * own gets the fixed row.
 */
#include "describe/layout_methods.h"

namespace vertulan::layout {

const MethodLayout& methodLayout(FillMethod method) {
    switch (method) {
    case FillMethod::Fixed: return kFixedLayout;
    case FillMethod::Iteration: return kIterationLayout;
    case FillMethod::Symbols: return kSymbolsLayout;
    case FillMethod::Random: return kRandomLayout;
    case FillMethod::Counter: return kCounterLayout;
    }
    return kFixedLayout;
}

}  // namespace vertulan::layout
