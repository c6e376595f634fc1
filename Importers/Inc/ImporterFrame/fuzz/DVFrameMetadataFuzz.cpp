// Any bytes as one DV frame: the vote reads only whole DIF sequences inside
// the bytes and answers values within what their BCD fields can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ImporterFrame/CDVFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the bytes, so that ASan sees any read past them.
  const std::vector<std::uint8_t> bytes(data, data + size);
  ImporterFrame::CDVFrame frame(bytes.data(), bytes.size());
  ImporterFrame::DVInformationRecord record;
  frame.FillInformation(&record, true);
  if (record.recordTimePresent != 0 &&
      (record.recordHours > 45 || record.recordMinutes > 85 || record.recordSeconds > 85))
    std::abort();
  if (record.recordDatePresent != 0 && (record.recordDay > 45 || record.recordMonth > 25 ||
                                        record.recordYear < 2000 || record.recordYear > 2085))
    std::abort();
  int category = -1;
  if (frame.FindAspect(&category) == 0 && (category < 0 || category > 4)) std::abort();
  return 0;
}
