#include "scenereader/Stream.h"

namespace scenereader {

Stream::Stream() = default;
// Children are shared, not copied: each copied pointer adds one reference.
Stream::Stream(const Stream& other) = default;
Stream::~Stream() = default;

}  // namespace scenereader
