#pragma once

#include <cstdint>
#include <string>

#include "KWBMessaging/Allocator.h"
#include "KWBMessaging/Message.h"
#include "capture/ctrl/MediaInfo.h"

namespace trovan {

// Posted to the UI thread whenever a file producer's importer status
// changes: 0 opened with the audio conform pending, 1 ready, 2 cannot be
// played, 3 missing.
class ImporterStatusMessage : public KWB::MessageImpl<ImporterStatusMessage>,
                              public KWB::Allocated<ImporterStatusMessage> {
 public:
  ImporterStatusMessage(std::u16string path, std::int32_t status, const qd::ctrl::MediaInfo& mediaInfo)
      : path_(std::move(path)), status_(status), mediaInfo_(mediaInfo) {}

  const std::u16string& GetPath() const { return path_; }
  std::int32_t GetStatus() const { return status_; }
  const qd::ctrl::MediaInfo& GetMediaInfo() const { return mediaInfo_; }

 private:
  std::u16string path_;
  std::int32_t status_;
  qd::ctrl::MediaInfo mediaInfo_;
};

}  // namespace trovan
