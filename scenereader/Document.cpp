#include "scenereader/Document.h"

namespace scenereader {

Document::Document() = default;
// Children are shared, not copied: each copied pointer adds one reference.
Document::Document(const Document& other) = default;
Document::~Document() = default;

}  // namespace scenereader
