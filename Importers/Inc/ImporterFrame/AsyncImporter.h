#pragma once

#include <cstdint>

namespace Importer {

// The base of a plug-in's asynchronous importer: the object a plug-in hands
// the host from CreateAsyncImporter, together with `AsyncImporterEntry`.
// Each plug-in derives its own and overrides the four operations; the base
// answers 1 (not done) to each.
class AsyncImporter {
 public:
  AsyncImporter() = default;
  AsyncImporter(const AsyncImporter&) = delete;
  AsyncImporter& operator=(const AsyncImporter&) = delete;
  virtual ~AsyncImporter();

  // Starts reading a frame into the host's frame cache. `request` is the
  // host's record from its byte 8 on: the time in ticks at its byte 8.
  virtual std::int32_t RequestFrame(void* request);
  // Withdraws a request; `request` as for RequestFrame.
  virtual std::int32_t CancelFrame(void* request);
  // Waits until nothing is in flight.
  virtual std::int32_t Flush();
  // Answers from the host's frame cache only. `record` is laid out as
  // GetSourceVideo's record.
  virtual std::int32_t GetFrame(void* record);
};

// The entry the host calls the asynchronous importer through. The importer
// is `asyncImporter`, or, when the host passes none, word 0 of `record` for
// the requests (selectors 0, 1 and 3) and `record` itself for Flush (2) and
// the deletion (4). Selector 0 requests the frame of `record` + 8, 1 cancels
// it, 2 flushes, 3 answers from the cache, 4 deletes the importer and
// answers 0. Other selectors, and a null importer, answer 0 and call nothing.
std::int32_t AsyncImporterEntry(std::int32_t selector, void* asyncImporter, void* record);

}  // namespace Importer
