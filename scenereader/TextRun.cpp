#include "scenereader/TextRun.h"

namespace scenereader {

TextRun::TextRun() = default;
// Children are shared, not copied: each copied pointer adds one reference.
TextRun::TextRun(const TextRun& other) = default;
TextRun::~TextRun() = default;

}  // namespace scenereader
