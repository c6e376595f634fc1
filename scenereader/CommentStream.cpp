#include "scenereader/CommentStream.h"

namespace scenereader {

CommentStream::CommentStream() = default;
// Children are shared, not copied: each copied pointer adds one reference.
CommentStream::CommentStream(const CommentStream& other) = default;
CommentStream::~CommentStream() = default;

}  // namespace scenereader
