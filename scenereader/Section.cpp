#include "scenereader/Section.h"

namespace scenereader {

Section::Section() = default;
// Children are shared, not copied: each copied pointer adds one reference.
Section::Section(const Section& other) = default;
Section::~Section() = default;

}  // namespace scenereader
