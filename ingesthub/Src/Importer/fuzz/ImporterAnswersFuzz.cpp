// What a plug-in answers while a file is opened: its file information, its
// metadata blocks (with sizes of its choosing), its time record and its
// lists of pixel formats and native sizes. Input: the information record
// (its design bytes), then the time record, then words the plug-in answers
// with in turn. Opening must never crash, a refused file must add no
// stream, and every stream made must deliver what it promises.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

#include "FileImporterFixture.h"
#include "Importer/AudioImporterStream.h"
#include "Importer/FileImporter.h"
#include "Importer/VideoImporterStream.h"
#include "ImporterObjectFakes.h"
#include "testing/FuzzCheck.h"

namespace {

// Deals out what is left of the input as 32-bit words, lowest byte first. Past the end each
// missing byte counts as zero, so Next cannot fail: with only the bytes 01 02 left it gives
// 0x0201, and after that 0 for as long as it is asked.
struct Answers {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint32_t Next() {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i, ++at) word |= static_cast<std::uint32_t>(at < size ? data[at] : 0) << (8 * i);
    return word;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both records start as zeros, so a short input leaves a zero tail. The first length is capped
  // at size, which keeps size - used from wrapping below zero.
  std::vector<std::uint8_t> info(kFileInfo_DesignSize, 0), time(kTimeInfo_DesignSize, 0);
  std::size_t used = std::min<std::size_t>(size, info.size());
  std::memcpy(info.data(), data, used);
  const std::size_t timeBytes = std::min<std::size_t>(size - used, time.size());
  std::memcpy(time.data(), data + used, timeBytes);
  used += timeBytes;
  Answers answers{data + used, size - used};

  auto module = ingesthub_test::FakeModule::Make();
  module->AddFormat(QV::FileDesc{7, u"Fuzz", u"*.fz", 0, {}});
  std::vector<std::uint8_t> block;
  module->handler = [&](std::int32_t selector, std::intptr_t p1, std::intptr_t p2) -> std::int32_t {
    switch (selector) {
      case 39:  // OpenFile
        return 0;
      case 37:  // GetInfo
        std::memcpy(reinterpret_cast<void*>(p2), info.data(), info.size());
        // The remainder keeps the answer within 0 to 23, so that success and a spread of small
        // result codes all turn up often.
        return static_cast<std::int32_t>(answers.Next() % 24);
      case 52:  // GetTimeInfo
        std::memcpy(reinterpret_cast<void*>(p2), time.data(), time.size());
        return static_cast<std::int32_t>(answers.Next() % 24);
      case 23: {  // GetMetaData
        auto* record = reinterpret_cast<ImporterMetaDataRecord*>(p2);
        if (record->buffer == nullptr) {
          // Sizes of any magnitude, mostly small.
          const std::uint32_t word = answers.Next();
          // With the top bit set the word is kept whole, a size of 2 GiB or more. Otherwise it
          // becomes 0 to 63.
          record->size = (word & 0x80000000u) != 0 ? word : word % 64;
          return static_cast<std::int32_t>(answers.Next() % 8);
        }
        // Writes as many bytes as the record asks for at this call, so a buffer smaller than its
        // stated size is overrun here and shows up.
        for (std::uint32_t i = 0; i < record->size; ++i)
          static_cast<std::uint8_t*>(record->buffer)[i] = static_cast<std::uint8_t>(answers.Next());
        return static_cast<std::int32_t>(answers.Next() % 8);
      }
      case 27:  // GetIndPixelFormat: a plug-in may never end its list
        // Once the input has run out this answers 0 without end, so the list stops only if the
        // host counts its queries. The check against kMaxListAnswers below rests on that.
        reinterpret_cast<ImporterPixelFormatRecord*>(p2)->pixelFormat = answers.Next();
        return static_cast<std::int32_t>(answers.Next() % 3);
      case 45: {  // GetPreferredFrameSize
        auto* record = reinterpret_cast<ImporterFrameSizeRecord*>(p1);
        record->width = static_cast<std::int32_t>(answers.Next());
        record->height = static_cast<std::int32_t>(answers.Next());
        // Of the four values, 3 becomes the code for a further size and 0 to 2 are passed on as
        // they are.
        const std::uint32_t answer = answers.Next() % 4;
        return answer == 3 ? CV_FRAMESIZE_MORE : static_cast<std::int32_t>(answer);
      }
      // Selectors that the input does not script share one fixed answer and use up no words.
      default:
        return 3;
    }
  };

  KWB::InterfaceRef<QV::IImporterObject> object;
  QV::FileImporter* importer = nullptr;
  const std::int32_t result = ingesthub_test::OpenFileImporter(module, u"/fuzz/clip.fz", &object, &importer);
  const std::int32_t video = importer->Importer::GetStreamCount(YW::kMediaType_Video);
  const std::int32_t sound = importer->Importer::GetStreamCount(YW::kMediaType_Audio);
  // A refused open must leave nothing behind, so the importer is still asked for its counts after
  // a failure.
  if (result < 0) {
    KELVRA_FUZZ_CHECK(importer->Importer::GetStreamFileCount() == 0);
    KELVRA_FUZZ_CHECK(video == 0 && sound == 0);
    return 0;
  }
  for (std::int32_t i = 0; i < video; ++i) {
    auto stream = importer->GetVideoStream(i);
    const JQ::FrameRect bounds = stream->GetFrameBounds();
    KELVRA_FUZZ_CHECK(bounds.right > 0 && bounds.bottom > 0 && bounds.right <= 0x8000 &&
                      bounds.bottom <= 0x8000);
    KELVRA_FUZZ_CHECK(stream->GetPixelFormats().size() <= QV::VideoImporterStream::kMaxListAnswers);
    KELVRA_FUZZ_CHECK(stream->GetDuration() >= 0);
    JQ::FrameFormat format;
    format.pixelFormat = YW::kPixelFormat_Any;
    // Half the size plus one is never empty: a 1 by 1 stream asks for 1 by 1, and 0x8000 gives
    // 0x4001.
    format.rect = {0, 0, bounds.right / 2 + 1, bounds.bottom / 2 + 1};
    format.pixelAspectRatio = {1, 1};
    format.renderQuality = yulmediatypes::kRenderQuality_Reduced;
    stream->NegotiateFrameFormat(format);
    // The time lies 100,000 seconds in. A negative clamped time is accepted only from a stream
    // whose frame rate is zero.
    KELVRA_FUZZ_CHECK(stream->ClampTime(yulmediatypes::kTicksPerSecond * 100000) >= 0 ||
                      stream->GetFrameRate() == yulmediatypes::kFrameRate_Zero);
  }
  for (std::int32_t i = 0; i < sound; ++i) {
    auto stream = importer->GetAudioStream(i);
    // Whatever rate the information record claims, a sample must last at least one tick.
    KELVRA_FUZZ_CHECK(stream->GetSampleRate().GetTicksPerFrame() > 0);
  }
  std::vector<std::uint8_t> bytes;
  if (importer->ReadMetadataBlock({}, 0x41447363u, &bytes) >= 0)
    KELVRA_FUZZ_CHECK(bytes.size() <= QV::FileImporter::kMaxMetadataBlock);
  return 0;
}
