#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Importer/ImporterModule.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// What the importer objects and their streams need of the importer instance
// of one file: its lock, the unquiet periods that keep its file open, the
// plug-in's private data and the calls into the plug-in. The importer
// instances of the pool answer it; tests stand in their own.
class ImporterInstanceLink : public KWB::KWBUnknown {
 public:
  // Serialises every plug-in call on the file, and the importer's own
  // operations on instance 0.
  virtual KWB::CriticalSection& GetLock() = 0;
  // Reopens a quieted file; a negative result when it cannot be opened.
  virtual std::int32_t UnquietPeriodBegin() = 0;
  virtual void UnquietPeriodEnd() = 0;
  // An instance selector through the module, with the instance's file
  // reference as the first parameter and `param` as the second; its result
  // mapped to a code.
  virtual std::int32_t CallSelector(std::int32_t selector, std::intptr_t param) = 0;
  // GetInfo with the instance's file-access record and `fileInformation`,
  // its result mapped.
  virtual std::int32_t CallGetInfo(void* fileInformation) = 0;
  // A call of the plug-in's asynchronous importer (request code `kind`,
  // its record, the caller's settings), within a period of use; its result
  // mapped. An instance without one answers 0xA0070077.
  virtual std::int32_t CallAsyncModule(std::int32_t /*kind*/, void* /*record*/,
                                       const std::vector<std::uint8_t>& /*settings*/) {
    return static_cast<std::int32_t>(0xA0070077u);
  }
  // The plug-in's recording date of the file (seconds since 1970 at
  // midnight UTC) and time of day (ticks). An instance without one answers
  // 0xA0070077.
  virtual std::int32_t GetRecordTime(std::int64_t* /*date*/, yulmediatypes::TickTime* /*timeOfDay*/) {
    return static_cast<std::int32_t>(0xA0070077u);
  }
  virtual void* GetInstanceData() = 0;
  virtual void SetInstanceData(void* data) = 0;
  virtual std::u16string GetFilePath() = 0;
  // The name the plug-in gave the file (a file of a clip that follows).
  virtual void SetFileName(const std::u16string& name) = 0;
  virtual std::uint32_t GetFileType() = 0;
  virtual bool HasOpenFile() = 0;
  virtual ImporterModule* GetModule() = 0;
  // How many files the plug-in holds open for this file (counted against
  // the open-file cap): 0, or -1 for a count out of range.
  virtual std::int32_t SetFileCount(std::int32_t count) = 0;
};

// An unquiet period for one scope: ends it when its begin succeeded.
class UnquietScope {
 public:
  explicit UnquietScope(ImporterInstanceLink& instance)
      : instance_(instance), result_(instance.UnquietPeriodBegin()) {}
  ~UnquietScope() {
    if (result_ >= 0) instance_.UnquietPeriodEnd();
  }
  UnquietScope(const UnquietScope&) = delete;
  UnquietScope& operator=(const UnquietScope&) = delete;
  std::int32_t Result() const { return result_; }

 private:
  ImporterInstanceLink& instance_;
  std::int32_t result_;
};

}  // namespace QV
