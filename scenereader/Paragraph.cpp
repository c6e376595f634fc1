#include "scenereader/Paragraph.h"

namespace scenereader {

Paragraph::Paragraph() = default;
// Children are shared, not copied: each copied pointer adds one reference.
Paragraph::Paragraph(const Paragraph& other) = default;
Paragraph::~Paragraph() = default;

}  // namespace scenereader
