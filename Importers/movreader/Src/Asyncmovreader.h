#pragma once

#include <cstdint>
#include <memory>

#include "ImporterFrame/AsyncImporter.h"
#include "QTNativeReader.h"
#include "QTServerReader.h"

// The QuickTime importer's asynchronous importer: frame requests for one
// open file, served by the reader that reads its video (the native reader
// or the QuickTime server), which both put finished frames into the host's
// frame cache. It shares that reader with the instance, so the reader lives
// until both have let it go. Deleting it first waits for, or withdraws,
// whatever it asked for.
class Asyncmovreader final : public Importer::AsyncImporter {
 public:
  explicit Asyncmovreader(std::shared_ptr<QTNativeReader> native);
  explicit Asyncmovreader(std::shared_ptr<QTServerReader> server);
  ~Asyncmovreader() override;

  // `request` is laid out as GetSourceVideo's record.
  std::int32_t RequestFrame(void* request) override;
  std::int32_t CancelFrame(void* request) override;
  std::int32_t Flush() override;
  // `record` as GetSourceVideo's: the frame from the host's cache, when the
  // native reader serves the video; the server's frames are not served
  // here (3).
  std::int32_t GetFrame(void* record) override;

 private:
  std::shared_ptr<QTNativeReader> native_;
  std::shared_ptr<QTServerReader> server_;
};
