#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AVI_MediaFile.h"
#include "ImporterFrame/CvImportModule.h"

namespace avireader {

// One open file of the AVI importer. The host keeps the instance in its
// records between calls and calls it from one thread at a time.
class avireader : public ImporterFrame::CvImportModule<avireader> {
 public:
  avireader() = default;

  static const ImporterFrame::ImportSelectorTable<avireader>& SelectorTable();

  static std::int32_t Init(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2);
  static std::int32_t Shutdown(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2);
  static std::int32_t GetIndFormat(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2);
  static std::int32_t GetSubTypeNames(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2);

  std::int32_t OpenFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetInfo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t QuietFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t CloseFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t ImportAudio(std::intptr_t param1, std::intptr_t param2);
  std::int32_t ResetSequentialAudio(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetSequentialAudio(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetTimeInfo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetMetaData(std::intptr_t param1, std::intptr_t param2);
  std::int32_t SetMetaData(std::intptr_t param1, std::intptr_t param2);
  std::int32_t SetTimeInfo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetRecordDateTime(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetIndPixelFormat(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetPreferredFrameSize(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetSourceVideo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t CreateAsyncImporter(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetAnalysisText(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetDataRateAnalysis(std::intptr_t param1, std::intptr_t param2);
  std::int32_t CheckTrim(std::intptr_t param1, std::intptr_t param2);
  std::int32_t TrimFile(std::intptr_t param1, std::intptr_t param2);

  MediaFile* Media() const { return mediaFile_.get(); }

 private:
  // 0, or 31 when the file cannot be opened.
  std::int32_t OpenMediaFile(const std::u16string& path, bool writable);
  // Frame `number` in the file's own format as the host's frame cache holds
  // it; false when the cache does not.
  bool CachedNativeFrame(std::int64_t number, std::vector<std::uint8_t>* bytes) const;
  // The asynchronous importer's media file, when it is not open yet; a
  // file that does not open leaves none.
  void OpenAsyncMediaFile();
  // The host's basic suite, null when the host gives none.
  const CvBasicSuite* BasicSuite() const;
  // The audio fields of the information record.
  void FillAudio(unsigned char* bytes, std::int32_t videoDuration, std::int32_t rate);

  std::u16string path_;
  bool quieting_ = false;
  // Set while a trimmed copy is written: the file stays open.
  bool trimming_ = false;
  std::shared_ptr<MediaFile> mediaFile_;
  // The same file for the asynchronous importer, which alone uses it.
  std::shared_ptr<AVI_MediaFile> asyncMediaFile_;
  std::int64_t sequentialPosition_ = 0;
  // Where the last audio read ended: a negative position reads on from
  // here, also once the file has been quieted and opened again.
  std::int64_t audioNext_ = 0;
  double framesPerSecond_ = 0;
  std::int64_t ticksPerFrame_ = 0;
  int maxChannels_ = 6;
  int reportedChannels_ = 0;
  std::int32_t fileReference_ = 0;
  std::int32_t streamIndex_ = 0;
};

}  // namespace avireader
