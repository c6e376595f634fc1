#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "IngesthubExport.h"
#include "KWBFoundation/TestKit.h"
#include "Soundmill/AudioBuffer.h"

namespace QV {

// The library's developer test, run by the media layer's test runner: the
// suite "importer" with the case "AudioRender", which opens
// TestFiles/Test.wav (three folders above the application's folder) and
// reads its sound from start to end ten times in blocks of 64 frames,
// reporting the timing of the reads to the trace.
class INGESTHUB_API ImporterTests {
 public:
  static std::shared_ptr<KWB::TestSuite> CreateSuite();
  static void Test_AudioRender(KWB::TestContext& context);
  // Told of each read, outside its timing: the pass (0 to 9), the frame the
  // read began at and what it read.
  using ReadObserver = std::function<void(int pass, std::int64_t frame, const KZ::AudioBuffer& buffer)>;
  // The test's reading of the file at `path`: the count of timed reads
  // after the first pass (0 when the file cannot be opened).
  static std::size_t RenderAudio(const std::u16string& path, KWB::TestContext& context,
                                 const ReadObserver& observer = {});
  // Where the test file is for an application at `applicationPath`; the
  // path itself when it has fewer than four "/".
  static std::u16string TestFilePath(const std::u16string& applicationPath);
};

}  // namespace QV
