/*
 * Fills a byte block with a copy of the caller's memory, reporting data that comes without a
 * positive size.
 */
#include "Tapewell/BinaryData.h"

#include <cstdio>
#include <cstring>

#include "yulcore/ErrorManager.h"
#include "yulcore/Trace.h"

namespace YW {

BinaryData::BinaryData(const void* data, std::int32_t size) {
  // Tested first, so null with a negative size gives an empty block and no error.
  if (data == nullptr) return;
  if (size <= 0) {
    yulcore::debug::Log("tapewell", yulcore::debug::kTraceError,
                        "input contract violated: (inData == NULL) || (inSize > 0)");
    yulcore::config::ThrowError(1,
                                "$$$/yulcore/utility/Error/Contract/InputContractViolation=An input contract "
                                "violation has occurred!");
    return;  // an error manager that does not throw leaves the block empty
  }
  // The size is positive here, so the cast cannot wrap.
  bytes_.resize(static_cast<std::size_t>(size));
  std::memcpy(bytes_.data(), data, bytes_.size());
}

}  // namespace YW
