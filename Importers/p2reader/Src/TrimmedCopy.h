#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mxfsdk/Creator.h"
#include "mxfsdk/TimeCode.h"

namespace p2reader {

// One clip a trim makes: where it was cut from, its file (pictures, or
// channel 0 of a clip without pictures), and what is read back from that
// file once written.
struct NewClipRecord {
  std::u16string sourcePath;
  std::u16string newFilePath;  // the name the file takes when the trim ends
  MXF::SDK::Utils::TimeCode startTimecode{0, 30, false};
  std::int64_t duration = 0;
  std::uint64_t videoOffset = 0;
  std::uint64_t videoSize = 0;
  std::u16string clipName;
  std::u16string globalClipId;
};

// The files of one trim: each is written under its partial name and takes
// its own name only when the whole trim has succeeded.
struct TrimFiles {
  std::vector<std::shared_ptr<MXF::SDK::OPBuilders::OPAtomBuilder>> builders;
  std::vector<std::shared_ptr<MXF::SDK::DataIO::File::FileDataSink>> sinks;
  std::vector<std::shared_ptr<MXF::SDK::MXFIO::Creator>> creators;
  std::vector<NewClipRecord> clips;
  // Every file made, by its own name (documents too).
  std::vector<std::u16string> made;
};

// Where a file of a trim lies while the trim runs.
std::u16string PartialName(const std::u16string& path);
// Channel `channel`'s sound file of a new clip: beside `path`, its name
// (less its last two characters for a clip without pictures) and the
// channel in two digits.
std::u16string NewAudioPath(const std::u16string& path, int channel, bool audioOnly);

// Reads back what identifies and places a new file (written at
// `writtenPath`, named `path` in the end).
void ReadBackNewClip(const std::u16string& path, const std::u16string& writtenPath, NewClipRecord* record);
// The new clips' documents, from their sources' documents: chained as one
// shot when there are several.
void WriteTrimmedClipDocuments(TrimFiles& files, int channelsWritten, bool audioOnly);

}  // namespace p2reader
