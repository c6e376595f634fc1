#pragma once

#include <cstdint>
#include <memory>

#include "AVI_MediaFile.h"
#include "ImporterFrame/AsyncImporter.h"

namespace avireader {

// The asynchronous importer of one AVI file, on the host's asynchronous
// threads. It never decodes and never waits on the disk: a request queues
// the stored frame's read into the host's frame cache, and GetFrame answers
// from that cache or fails at once. It works only on the instance's
// asynchronous media file, which it keeps alive after the instance quiets
// (its requests then find no file and read nothing).
class Asyncavireader : public Importer::AsyncImporter {
 public:
  Asyncavireader(std::shared_ptr<AVI_MediaFile> media, std::int64_t ticksPerFrame)
      : media_(std::move(media)), ticksPerFrame_(ticksPerFrame) {}

  // `request`: the time in ticks at its byte 8. 0.
  std::int32_t RequestFrame(void* request) override { return Prefetch(request); }
  // Reads are not withdrawn one by one; nothing waits for them.
  std::int32_t CancelFrame(void*) override { return 0; }
  std::int32_t Flush() override { return 0; }
  // `record` as GetSourceVideo's: 0 and the cached frame when one is held
  // in a format asked for, else 3.
  std::int32_t GetFrame(void* record) override;

  std::int32_t Prefetch(void* request);

 private:
  // The frame whose bytes show the frame at `ticks`; -1 for a time before
  // the clip.
  std::int64_t DataFrameAt(std::int64_t ticks) const;

  std::shared_ptr<AVI_MediaFile> media_;
  std::int64_t ticksPerFrame_;
};

}  // namespace avireader
