#pragma once

#include <cstdint>
#include <string>

#include "AudioBlockCache.h"
#include "ImporterFrame/CvImportModule.h"
#include "ImporterHostSuites.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/MediaAcceleratorSuite.h"
#include "mc_mfimport/MfImport.h"

namespace mpegreader {

// One open file of the MPEG importer: the decoder library's record for it,
// the host's suites, and what GetInfo fixed for its frames and sound. Used
// by the host's importer threads one call at a time.
class mpegreader : public ImporterFrame::CvImportModule<mpegreader> {
 public:
  mpegreader();
  ~mpegreader() override;

  static const ImporterFrame::ImportSelectorTable<mpegreader>& SelectorTable();

  std::int32_t OpenFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t QuietFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t CloseFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetInfo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetIndPixelFormat(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetPreferredFrameSize(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetSourceVideo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t ImportAudio(std::intptr_t param1, std::intptr_t param2);
  std::int32_t CopyFile(std::intptr_t param1, std::intptr_t param2);

  mc_mfimport::DecoderRecord* Decoder() const { return decoder_; }
  std::int32_t OutputHeight() const { return outputHeight_; }

 private:
  std::int32_t DecodeFrame(CvCPixHandle* out, std::int32_t frame, bool fullSize);
  // The host's cached frame `frame` of W x H in the delivered format into
  // `out`: true when it had one.
  bool FindCachedFrame(CvCPixHandle* out, std::int32_t frame, std::int32_t width, std::int32_t height);
  std::int32_t ReadDecoderAudio(std::int64_t start, std::int32_t capacity, std::uint8_t* raw);

  bool quieting_ = false;
  mc_mfimport::DecoderRecord* decoder_ = nullptr;
  std::int32_t cacheId_[2] = {0, 0};
  std::int32_t aspect_[2] = {1, 1};
  AudioBlockCache audio_{6};
  std::int64_t ticksPerFrame_ = 0;
  const CvTimeSuite* timeSuite_ = nullptr;
  const CvCPixCacheSuite2* cacheSuite_ = nullptr;
  const CvCPixCreator2Suite* creatorSuite_ = nullptr;
  const CvCPixSuite* pixSuite_ = nullptr;
  const MediaAcceleratorSuite* acceleratorSuite_ = nullptr;
  const CvMemoryManagerSuite* memorySuite_ = nullptr;
  std::uint32_t pixelFormat_ = 0x79767975;  // "uyvy"
  bool planar_ = false;
  bool planarRequest_ = false;
  bool memoryReport_ = false;
  std::uint32_t subtype_ = 0;
  std::int32_t outputHeight_ = -1;
  bool infoDone_ = false;
  std::u16string path_;
};

}  // namespace mpegreader
