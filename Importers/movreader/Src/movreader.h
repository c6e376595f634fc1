#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ImporterFrame/CvImportModule.h"
#include "QTNativeReader.h"
#include "QTServerReader.h"

// One open file of the QuickTime importer. It reads natively what the
// native reader can and asks the QuickTime server for the rest (the video,
// the sound or both); without a usable server, streams the native reader
// declines get no information. The instance lives in the host's records
// between calls.
class movreader : public ImporterFrame::CvImportModule<movreader> {
 public:
  movreader() = default;

  static const ImporterFrame::ImportSelectorTable<movreader>& SelectorTable();

  std::int32_t OpenFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetInfo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t QuietFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t CloseFile(std::intptr_t param1, std::intptr_t param2);
  std::int32_t ImportAudio(std::intptr_t param1, std::intptr_t param2);
  std::int32_t ResetSequentialAudio(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetSequentialAudio(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetTimeInfo(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetRecordDateTime(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetMetaData(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetDataRateAnalysis(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetAnalysisText(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetIndPixelFormat(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetPreferredFrameSize(std::intptr_t param1, std::intptr_t param2);
  std::int32_t GetSourceVideo(std::intptr_t param1, std::intptr_t param2);
  // Makes the file's asynchronous importer, on the reader of its video; 5
  // when that reader is missing.
  std::int32_t CreateAsyncImporter(std::intptr_t param1, std::intptr_t param2);
  // Copies or moves the open file and works on the new one; 14 leaves the
  // instance on the source with the media where it was.
  std::int32_t SaveFile(std::intptr_t param1, std::intptr_t param2);
  // Whether the file can be trimmed: not files named .3gp or .mp4 (20).
  std::int32_t CheckTrim(std::intptr_t param1, std::intptr_t param2);
  // Writes the range of the open file to a new movie through the QuickTime
  // server's client library; its answer unchanged.
  std::int32_t TrimFile(std::intptr_t param1, std::intptr_t param2);

  // The native reader, for the frame path (null until a file is open).
  QTNativeReader* NativeReader() const { return native_.get(); }
  QTServerReader* ServerReader() const { return server_.get(); }
  bool VideoNative() const { return videoNative_; }
  bool AudioNative() const { return audioNative_; }

 private:
  bool acceleratorCurrent_ = false;  // a current accelerator file exists: write none
  bool infoDone_ = false;
  bool videoNative_ = false;
  bool videoJudged_ = false;  // stream 0 was described: videoNative_ holds its verdict
  bool audioNative_ = false;
  std::u16string path_;
  std::int32_t importerId_ = 0;
  std::int32_t streamIndex_ = 0;  // of the last information call
  std::uint32_t fileType_ = 0;
  std::shared_ptr<QTNativeReader> native_;
  std::shared_ptr<QTServerReader> server_;

  // A server reader opened on the instance's path, or its open's answer.
  std::int32_t MakeServerReader();
  // Fresh readers opened on the instance's path, described as the last
  // information call described them: the native open's answer.
  std::int32_t Reopen();
};
