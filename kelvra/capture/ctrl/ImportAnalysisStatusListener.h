#pragma once

#include <cstdint>

namespace qd::ctrl {

// Told by a file producer how an import analysis goes: status 0 when it
// starts (`time` a tick value of the file), 2 when it ended because the
// producer was stopped, 3 when it ran to the end of the file.
class ImportAnalysisStatusListener {
 public:
  virtual void OnImportAnalysisStatus(std::uint32_t clip, std::int32_t status, std::int64_t time) = 0;
  virtual ~ImportAnalysisStatusListener() = default;
};

}  // namespace qd::ctrl
