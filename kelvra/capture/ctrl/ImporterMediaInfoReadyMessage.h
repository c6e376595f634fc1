#pragma once

#include <cstdint>
#include <string>

#include "KWBMessaging/Allocator.h"
#include "KWBMessaging/Message.h"
#include "capture/ctrl/MediaInfo.h"

namespace trovan {

// Posted to the UI thread when a media information request that ran in the
// background is done.
class ImporterMediaInfoReadyMessage : public KWB::MessageImpl<ImporterMediaInfoReadyMessage>,
                                      public KWB::Allocated<ImporterMediaInfoReadyMessage> {
 public:
  ImporterMediaInfoReadyMessage(std::u16string path, const qd::ctrl::MediaInfo& mediaInfo)
      : path_(std::move(path)), mediaInfo_(mediaInfo) {}

  const std::u16string& GetPath() const { return path_; }
  const qd::ctrl::MediaInfo& GetMediaInfo() const { return mediaInfo_; }

 private:
  std::u16string path_;
  qd::ctrl::MediaInfo mediaInfo_;
};

}  // namespace trovan
