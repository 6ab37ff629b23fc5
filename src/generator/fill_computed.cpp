// The checksum ("Контрольная сумма") and the length ("Длина"): a placeholder
// where the block stands, its value put over it by the run's computed fields
// (computed_run.h) once the bytes it is computed from are written.
#include "generator/computed_run.h"
#include "generator/fill.h"

namespace vertulan {

Outcome fillComputed(RunWriter& w, PreparedBlock& b) { return w.computed()->place(b); }

}  // namespace vertulan
