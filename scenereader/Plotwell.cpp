#include "scenereader/Plotwell.h"

namespace scenereader {

Plotwell::Plotwell() = default;
// Children are shared, not copied: each copied pointer adds one reference.
Plotwell::Plotwell(const Plotwell& other) = default;
Plotwell::~Plotwell() = default;

}  // namespace scenereader
