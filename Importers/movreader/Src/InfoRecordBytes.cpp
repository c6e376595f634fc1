#include "InfoRecordBytes.h"

namespace movreader_detail {

void PutText(unsigned char* field, std::size_t capacity, const std::string& text) {
  if (capacity == 0) return;
  std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  // Step back over continuation bytes of a character that does not fit.
  if (length < text.size())
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  std::memcpy(field, text.data(), length);
  std::memset(field + length, 0, capacity - length);
}

}  // namespace movreader_detail
