/*
 * Copies a range of a clip into new MXF files without decoding it, and writes a clip document for
 * the new clips. TrimFile leads: for each segment it has the picture file and the channel files
 * set up, which only fills the lists in TrimFiles, and then one loop writes units through all the
 * creators. After that the headers are finished, the documents are filled from what is read back,
 * and the files are renamed. Until then they carry their partial names, so that a cancel or an
 * error can remove them by the list of made paths.
 */
#include "TrimmedCopy.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "ClipXml.h"
#include "MxfHelpers.h"
#include "P2Paths.h"
#include "PartialP2SliceSource.h"
#include "PictureCoding.h"
#include "mxfsdk/Exceptions.h"
#include "p2reader.h"
#include "yulcore/Utf16.h"

namespace p2reader {

namespace SDK = MXF::SDK;
using ImporterFrame::kImporterDone;
using SDK::Types::Rational;
using SDK::Types::UniversalLabel;

namespace {

// Widens byte by byte, which is right for 7-bit text only.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Decimal(std::uint64_t value) { return Ascii(std::to_string(value)); }

const UniversalLabel& AtomPattern(bool later) {
  static const UniversalLabel first =
      UniversalLabel::fromString("06.0e.2b.34.04.01.01.02.0d.01.02.01.10.02.00.00");
  static const UniversalLabel others =
      UniversalLabel::fromString("06.0e.2b.34.04.01.01.02.0d.01.02.01.10.03.00.00");
  return later ? others : first;
}

// A destination not on disk (under its own or its partial name) and not
// taken by another file of this trim.
std::u16string UniqueDestination(const std::u16string& path, const std::vector<std::u16string>& taken) {
  // The partial name counts too, since a file still being written has only that one on disk.
  const auto free = [&](const std::u16string& candidate) {
    return !FileExists(candidate) && !FileExists(PartialName(candidate)) &&
           std::find(taken.begin(), taken.end(), candidate) == taken.end();
  };
  if (free(path)) return path;
  // The number goes before the extension and starts at 2: when "A.MXF" is not free, "A (2).MXF" is
  // tried next.
  const PathParts parts = SplitPath(path);
  for (int n = 2; n <= 100000; ++n) {
    const std::u16string candidate =
        parts.folder + parts.name + u" (" + Decimal(static_cast<std::uint64_t>(n)) + u")" + parts.extension;
    if (free(candidate)) return candidate;
  }
  throw SDK::Exceptions::IOError("no free name for the trimmed clip");
}

SDK::Utils::TimeCode StartTimecode(const MetadataPtr& metadata, std::int64_t offset, Rational* rate) {
  *rate = {30000, 1001};
  const auto component = FindTimecodeComponent(metadata, rate);
  // Without a timecode component the count starts at the offset itself, and the base is the rate
  // rounded up: 30000/1001 gives (30000 + 1001 - 1) / 1001 = 30.
  if (!component)
    return SDK::Utils::TimeCode(
        offset, static_cast<std::uint16_t>((rate->numerator + rate->denominator - 1) / rate->denominator),
        false);
  return SDK::Utils::TimeCode(component->getStartTimecode() + offset, component->getRoundedTimecodeBase(),
                              component->getDropFrame());
}

// The sink, the creator and the switches of one new file, appended to the
// trim's lists.
void SetUpFile(TrimFiles& files, const std::shared_ptr<SDK::OPBuilders::OPAtomBuilder>& builder,
               const std::shared_ptr<SDK::GenericContainer::EssenceSource>& source,
               const std::u16string& path) {
  // Listed before the sink is made, so that RemoveMade also covers a file whose set-up fails
  // halfway.
  files.made.push_back(path);
  auto sink = std::make_shared<SDK::DataIO::File::FileDataSink>(PartialName(path), false, -1);
  auto creator = std::make_shared<SDK::MXFIO::Creator>(builder, sink, 0x7E00, 0x7E00);
  creator->addEssenceContainer(source, 1, 1, false, 5);
  creator->headerPartitionHasEssence(false);
  // With no metadata in the footer, the final values have to go into the header, which is why
  // TrimFile goes back to position 0 at the end.
  creator->footerHasMetadata(false);
  creator->writeRIP(false);
  files.builders.push_back(builder);
  files.sinks.push_back(std::move(sink));
  files.creators.push_back(std::move(creator));
}

// The result of unlink is not looked at, because a listed file may never have been created.
void RemoveMade(const TrimFiles& files) {
  for (const auto& path : files.made) ::unlink(yulcore::ToUTF8(PartialName(path)).c_str());
}

}  // namespace

std::u16string PartialName(const std::u16string& path) { return path + u".partial"; }

// For a clip with pictures the channel is appended, so "0001AB" and channel 1 give "0001AB01". For
// a sound-only clip the name already ends in two channel digits, which are replaced: "0001AB00"
// gives "0001AB01". A name shorter than two characters is kept whole.
std::u16string NewAudioPath(const std::u16string& path, int channel, bool audioOnly) {
  const PathParts parts = SplitPath(path);
  std::u16string name = parts.name;
  if (audioOnly && name.size() >= 2) name.resize(name.size() - 2);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02i", channel);
  return parts.folder + name + Ascii(digits) + parts.extension;
}

std::int32_t p2reader::CheckTrim(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterTrimCheckRecord*>(param1);
  // AVC-Intra pictures are not cut without decoding; a range of frames of
  // no length cannot be told.
  if (isAvcIntra_ || record->rateScale == 0) return kImportResult_CannotTrim;
  if (pixelFormat_ == MemoryOrder("dvn7") || pixelFormat_ == MemoryOrder("dvp7")) {
    // Pictures of 720p DVCPRO HD are cut in pairs: an odd start moves back
    // one frame and the range still ends where it did.
    const std::int32_t frame = record->inPoint / record->rateScale;
    // With a rateScale of 1001, an inPoint of 7007 is frame 7 and becomes 6006, and a duration of
    // 10010 becomes 11011. The range was frames 7 to 16 and is now 6 to 16. The record is changed
    // in place, which is how the caller learns of it.
    if (frame % 2 != 0) {
      record->inPoint = (frame - 1) * record->rateScale;
      record->duration = (record->duration / record->rateScale + 1) * record->rateScale;
    }
  }
  return kImporterDone;
}

// Sets up the picture file of one segment without writing any units. When the range misses the
// segment it returns before anything is added to the lists, so the segment yields no clip record.
void p2reader::WriteVideoEssence(Segment& segment, const std::u16string& destination,
                                 const ImporterTrimRecord& record, TrimFiles& files) {
  const std::uint32_t startFrame = static_cast<std::uint32_t>(record.inPoint / record.rateScale);
  const std::uint32_t endFrame = startFrame + static_cast<std::uint32_t>(record.duration / record.rateScale);
  // A clip that stands alone covers its pictures, however many the range
  // asks for.
  const std::uint64_t frames = segment.frameCount == 0xFFFFFFFFu && clipFrames_ > 0
                                   ? static_cast<std::uint64_t>(clipFrames_)
                                   : segment.frameCount;
  // Summed in 64 bits because frameCount can be 0xFFFFFFFF, which would wrap in 32 as soon as
  // firstFrame is not 0.
  const std::uint64_t segmentEnd = static_cast<std::uint64_t>(segment.firstFrame) + frames;
  if (endFrame <= segment.firstFrame || startFrame >= segmentEnd || endFrame <= startFrame) return;
  NewClipRecord clip;
  clip.sourcePath = segment.path;
  clip.newFilePath = destination;
  files.clips.push_back(clip);
  // From here on frames count from the segment's start. A segment of 50 frames that begins at 100,
  // asked for 120 to 200, gives in 20 and out min(100, 50) = 50.
  const std::uint32_t in = startFrame > segment.firstFrame ? startFrame - segment.firstFrame : 0;
  const std::uint32_t out =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(endFrame - segment.firstFrame, frames));

  std::shared_ptr<SDK::OPBuilders::OPAtomBuilder> builder;
  CreateOpAtomBuilder(&builder);
  auto slice = std::make_shared<PartialP2SliceSource>(segment.path, in, out, SharedMxfDictionary());
  auto analyzer = std::make_shared<SDK::GenericContainer::DV::DVEssenceAnalyzer>(slice, nullptr);
  analyzer->wrappingScheme(2);
  analyzer->ignoreAudio(true);
  analyzer->preload();
  // Must come before the wrapper is built, since that is given the analyzer's rate.
  if (analyzer->editRate() == Rational{1, 1}) analyzer->editRate(editRate_);
  SDK::GenericContainer::ClipWrapper::Wrapper wrapper(builder.get(), analyzer->universalLabel(),
                                                      analyzer->editRate(), nullptr);
  wrapper.addAnalyzer(analyzer);
  const auto source = wrapper.commit();

  Rational rate;
  const MetadataPtr metadata = audioOnly_ ? SegmentAudioMetadata(segment) : slice->metadata();
  // The start moves on by the frames left out, so each picture keeps its timecode: a source
  // starting at 01:00:00:00 with in at 20 gives 01:00:00:20.
  const SDK::Utils::TimeCode start = StartTimecode(metadata, in, &rate);
  builder->createMaterialPackage(start, rate).link(source);
  builder->setAspectRatio(widescreen_ ? Rational{16, 9} : Rational{4, 3});
  builder->update();
  SetUpFile(files, builder, source, destination);
}

// Sets up the file of one channel. The result 6 means that the channel has no source file, and it
// ends the channel loop in TrimFile. A range that misses the segment returns 0 just like a file
// set up, so the loop goes on to the next channel.
std::int32_t p2reader::WriteAudioEssence(Segment& segment, std::int64_t firstSampleOfSegment,
                                         const std::u16string& destination, const ImporterTrimRecord& record,
                                         int channel, bool noVideo, TrimFiles& files) {
  const std::u16string sourcePath =
      AudioEssencePath(segment.path, segment.audioFile, channel, PathMode::Lookup);
  const std::u16string newPath = NewAudioPath(destination, channel, audioOnly_);
  if (!FileExists(sourcePath)) return 6;
  std::int64_t first = 0, end = 0;
  const std::int32_t startFrame = record.inPoint / record.rateScale;
  const std::int32_t endFrame = startFrame + record.duration / record.rateScale;
  // Without pictures the record counts in samples already, so its numbers are used as they stand.
  if (noVideo) {
    first = record.inPoint;
    end = static_cast<std::int64_t>(record.inPoint) + record.duration;
  } else {
    // Each boundary is worked out from frame 0 and cut to a whole sample, so rounding does not add
    // up. With 1001 ticks a frame, 30000 a second and 48000 Hz, frame 1 is sample 1601 (1601.6)
    // and frame 2 is 3203 (3203.2), not twice 1601.
    const auto toSample = [&](std::int32_t frame) {
      const long double ticks =
          static_cast<long double>(static_cast<std::int64_t>(frame) * ticksPerFrameStored_);
      return static_cast<std::int32_t>(ticks / static_cast<float>(ticksPerSecond_) * sampleRate_);
    };
    first = toSample(startFrame);
    end = toSample(endFrame);
  }
  const std::int64_t segmentEnd = firstSampleOfSegment + segment.audioLength;
  if (end <= firstSampleOfSegment || first >= segmentEnd || end <= first) return 0;
  // With no picture file to stand for the clip, channel 0 does. The other channels add no record,
  // or the clip would get several documents.
  if (channel == 0 && audioOnly_) {
    NewClipRecord clip;
    clip.sourcePath = sourcePath;
    clip.newFilePath = newPath;
    files.clips.push_back(clip);
  }
  // Made relative to the segment and cut to it: a segment of 96000 samples that begins at 48000,
  // asked for 24000 to 72000, gives in 0 and out 24000.
  const std::int64_t in = std::max<std::int64_t>(first - firstSampleOfSegment, 0);
  const std::int64_t out = std::min<std::int64_t>(end - firstSampleOfSegment, segment.audioLength);

  std::shared_ptr<SDK::OPBuilders::OPAtomBuilder> builder;
  CreateOpAtomBuilder(&builder);
  auto slice = std::make_shared<PartialP2SliceSource>(sourcePath, static_cast<std::uint64_t>(in),
                                                      static_cast<std::uint64_t>(out), SharedMxfDictionary());
  const auto descriptor = FindSoundDescriptor(slice->metadata());
  if (!descriptor) throw SDK::Exceptions::BadData("no sound descriptor");
  SDK::Essence::Converters::WaveHeader header;
  // Whole bytes, so 24 bits give 3, and one channel then has a blockAlign of 3.
  const auto bytesPerSample = static_cast<std::uint16_t>(descriptor->getQuantizationBits() / 8);
  header.formatTag = 1;
  header.channels = static_cast<std::uint16_t>(descriptor->getChannelCount());
  header.samplesPerSecond = static_cast<std::uint32_t>(descriptor->getAudioSamplingRate().numerator);
  header.bytesPerSecond = header.samplesPerSecond * bytesPerSample;
  header.blockAlign = static_cast<std::uint16_t>(bytesPerSample * header.channels);
  header.bitsPerSample = static_cast<std::uint16_t>(descriptor->getQuantizationBits());
  header.extraSize = 0;
  auto wave = std::make_shared<SDK::Essence::Converters::PCMToWave>(slice, header);
  auto analyzer = std::make_shared<SDK::GenericContainer::Wave::WaveEssenceAnalyzer>(wave);
  analyzer->wrappingScheme(2);
  analyzer->wrapInAES3(true);
  // One edit unit is one sample here, so at 48000 Hz the rate is 48000/1 and a group holds 48000
  // units, one second of sound.
  analyzer->editRate({static_cast<std::int32_t>(header.samplesPerSecond), 1});
  analyzer->groupEditUnits(header.samplesPerSecond);
  analyzer->preload();
  SDK::GenericContainer::ClipWrapper::Wrapper wrapper(builder.get(), analyzer->universalLabel(),
                                                      analyzer->editRate(), nullptr);
  wrapper.addAnalyzer(analyzer);
  const auto source = wrapper.commit();

  // Every file of one new clip starts at the same timecode.
  const std::int64_t offset = startFrame > static_cast<std::int32_t>(segment.firstFrame)
                                  ? startFrame - static_cast<std::int64_t>(segment.firstFrame)
                                  : 0;
  Rational rate;
  // With pictures, the offset is counted in frames just as WriteVideoEssence counts its in, so
  // sound and picture start alike. Without them startFrame comes from a sample position and is no
  // frame number, so the source's own start is used.
  const SDK::Utils::TimeCode start = StartTimecode(
      audioOnly_ ? slice->metadata() : SegmentVideoMetadata(segment), noVideo ? 0 : offset, &rate);
  builder->createMaterialPackage(start, rate).link(source);
  builder->update();
  SetUpFile(files, builder, source, newPath);
  return 0;
}

// Runs the whole trim. An error of the MXF library is turned into a result code, while other
// exceptions go on to the caller; both ways remove the partial files first. busy_ is set for the
// duration of the work, so every way out after that must clear it.
std::int32_t p2reader::TrimFile(std::intptr_t param1, std::intptr_t) {
  ImporterTrimRecord record = *reinterpret_cast<const ImporterTrimRecord*>(param1);
  if (record.rateScale == 0 || record.destinationPath == nullptr) return kImportResult_TrimUnsupportedRange;
  // record is a local copy, so the caller's numbers stay as they were.
  if (doubleNumbering_) {
    record.inPoint *= 2;
    record.duration *= 2;
  }
  if (segments_.empty()) return kImportResult_TrimUnsupportedRange;
  const bool video = record.keepVideo != 0;
  const bool audio = segments_.front().audioSource != nullptr && record.keepAudio != 0;
  const bool noVideo = segments_.front().videoSource == nullptr;
  const std::u16string requested = CleanPath(record.destinationPath);
  busy_ = true;
  TrimFiles files;
  bool cancelled = false;
  try {
    for (Segment& segment : segments_)
      if (!segment.videoReader && !segment.audioReader) OpenSegment(segment);
    std::int64_t firstSample = 0;
    int channelsWritten = 0;
    std::vector<std::u16string> taken;
    for (Segment& segment : segments_) {
      // The files of earlier segments are not all sure to be on disk, so the names given out are
      // remembered. Two segments asking for "A.MXF" get "A.MXF" and "A (2).MXF".
      const std::u16string destination = UniqueDestination(requested, taken);
      taken.push_back(destination);
      if (video && !noVideo) WriteVideoEssence(segment, destination, record, files);
      if (audio) {
        // Channels are tried from 0 until one has no source file, so channel ends up as their
        // number: files for 0 to 3 leave it at 4.
        int channel = 0;
        for (; channel < 16; ++channel)
          if (WriteAudioEssence(segment, firstSample, destination, record, channel, noVideo, files) == 6)
            break;
        channelsWritten = std::max(channelsWritten, channel);
      }
      // Added for segments outside the range too, because the next one's position on the sample
      // line depends on it.
      firstSample += segment.audioLength;
    }
    const std::size_t count = files.creators.size();
    // Only now is it known how many clips the range touched. With several, the first file gets one
    // pattern and all later files the other.
    for (std::size_t k = 0; k < count; ++k)
      files.builders[k]->setOperationalPattern(AtomPattern(files.clips.size() > 1 && k > 0));
    if (count > 0) {
      const std::int64_t total = record.duration / record.rateScale;
      std::int64_t done = 0;
      const auto progress = record.progressCallback;
      // The first creator sets the pace and the progress, and the others write one unit for each
      // of its own, so the files grow side by side. Those with more units are finished after this
      // loop.
      while (files.creators[0]->status() != SDK::MXFIO::Creator::kFinished && !cancelled) {
        files.creators[0]->writeUnit(false);
        ++done;
        for (std::size_t k = 1; k < count; ++k)
          if (files.creators[k]->status() != SDK::MXFIO::Creator::kFinished)
            files.creators[k]->writeUnit(false);
        if (progress != nullptr && record.progressContext != nullptr) {
          // total is in frames while done counts the first creator's units, so done is held at
          // total.
          done = std::min(done, total);
          if (progress(static_cast<std::int32_t>(done), static_cast<std::int32_t>(total),
                       record.progressContext) == 0)
            cancelled = true;
        }
      }
      if (!cancelled) {
        for (std::size_t k = 1; k < count; ++k)
          while (files.creators[k]->status() != SDK::MXFIO::Creator::kFinished)
            files.creators[k]->writeUnit(false);
        // The order matters: the builder is brought up to date first, and the header at the start
        // of the file is written over last, so that it takes the final values.
        for (std::size_t k = 0; k < count; ++k) {
          files.builders[k]->update();
          files.builders[k]->setOperationalPattern(AtomPattern(files.clips.size() > 1 && k > 0));
          files.creators[k]->writeUnit(true);
          files.sinks[k]->seek(0);
          files.creators[k]->updatePartition(0, true);
          files.creators[k]->finishWork(*files.sinks[k]);
        }
      }
    }
    // Creators and sinks are let go before the documents are made, because the new files are then
    // opened again by name. The clips and made lists are still needed.
    files.creators.clear();
    files.sinks.clear();
    files.builders.clear();
    if (!cancelled && count > 0) WriteTrimmedClipDocuments(files, channelsWritten, audioOnly_);
  } catch (const SDK::Exceptions::BaseException&) {
    files.creators.clear();
    files.sinks.clear();
    RemoveMade(files);
    busy_ = false;
    return kImportResult_TrimUnsupportedRange;
  } catch (...) {
    files.creators.clear();
    files.sinks.clear();
    RemoveMade(files);
    busy_ = false;
    throw;
  }
  // A stopped trim leaves nothing behind; a finished one gives every file
  // its own name at once.
  if (cancelled) {
    RemoveMade(files);
  } else {
    // The documents were added to made after the essence files, so a document gets its final name
    // after the files it describes.
    for (const auto& path : files.made) {
      if (::rename(yulcore::ToUTF8(PartialName(path)).c_str(), yulcore::ToUTF8(path).c_str()) != 0) {
        RemoveMade(files);
        busy_ = false;
        return kImportResult_TrimIOError;
      }
    }
  }
  busy_ = false;
  return kImporterDone;
}

// The clip name comes from the final path, the contents from writtenPath, which is still the
// partial one.
void ReadBackNewClip(const std::u16string& path, const std::u16string& writtenPath, NewClipRecord* record) {
  record->clipName = SplitPath(path).name;
  record->videoOffset = EssencePosition(writtenPath, &record->videoSize);
  const auto reader = OpenMxfReader(writtenPath);
  MetadataPtr metadata;
  // The clip name and the essence position are already set here; the identifier, timecode and
  // duration keep their earlier values.
  if (!LoadFinalMetadata(*reader, &metadata)) return;
  record->globalClipId = UmidText(MaterialPackageUmid(metadata));
  Rational rate{30000, 1001};
  if (const auto component = FindTimecodeComponent(metadata, &rate))
    record->startTimecode = SDK::Utils::TimeCode(
        component->getStartTimecode(), component->getRoundedTimecodeBase(), component->getDropFrame());
  if (const auto picture = FindPictureDescriptor(metadata))
    record->duration = picture->getContainerDuration().value_or(0);
}

// Makes each new clip's document out of its source clip's, replacing what the trim changed. It
// needs the essence files finished but not yet renamed, as it opens them by their partial names.
void WriteTrimmedClipDocuments(TrimFiles& files, int channelsWritten, bool audioOnly) {
  const std::u16string shotId = UmidText(SDK::Types::Factories::UID::generateBasicUMID(13, 16, 2, 1, 0));
  // All records are filled before any document is written, since a clip's document also names the
  // clip after it.
  for (NewClipRecord& clip : files.clips)
    ReadBackNewClip(clip.newFilePath, PartialName(clip.newFilePath), &clip);
  const std::size_t n = files.clips.size();
  std::uint32_t offset = 0;
  const auto link = [](xercesc::DOMElement* element, const NewClipRecord& clip) {
    SetChildText(element, u"ClipName", clip.clipName);
    SetChildText(element, u"GlobalClipID", clip.globalClipId);
    SetChildText(element, u"P2SerialNo.", u"");
  };
  // removeChild only detaches the node; release gives its memory back.
  const auto remove = [](xercesc::DOMNode* parent, xercesc::DOMElement* child) {
    if (child != nullptr) parent->removeChild(child)->release();
  };
  for (std::size_t i = 0; i < n; ++i) {
    const NewClipRecord& clip = files.clips[i];
    const PathParts parts = SplitPath(clip.newFilePath);
    const std::u16string documentPath = parts.folder + parts.name + u".XML";
    ClipDocument document = ParseClipXml(ClipXmlPath(clip.sourcePath, PathMode::Lookup));
    // A source without a readable document gives no new one, and the trim goes on with the next
    // clip.
    if (!document) continue;
    xercesc::DOMElement* content = FindChildElement(document->getDocumentElement(), u"ClipContent");
    if (content != nullptr) {
      SetChildText(content, u"Duration", Decimal(static_cast<std::uint64_t>(clip.duration)));
      SetChildText(content, u"ClipName", clip.clipName);
      SetChildText(content, u"GlobalClipID", clip.globalClipId);
      if (xercesc::DOMElement* relation = FindChildElement(content, u"Relation")) {
        // A single new clip belongs to no chain, so the source's links to its old neighbours must
        // not be carried over.
        if (n == 1) {
          remove(content, relation);
        } else {
          // The durations of the clips already documented, added up: clips of 100 and 50 frames
          // get the offsets 0 and 100.
          SetChildText(relation, u"OffsetInShot", Decimal(offset));
          SetChildText(relation, u"GlobalShotID", shotId);
          if (xercesc::DOMElement* connection = FindChildElement(relation, u"Connection")) {
            if (xercesc::DOMElement* top = FindChildElement(connection, u"Top")) link(top, files.clips[0]);
            if (xercesc::DOMElement* previous = FindChildElement(connection, u"Previous")) {
              // The first clip has no forerunner and the last no follower, so there the element is
              // taken out rather than left pointing at a clip of the source.
              if (i == 0)
                remove(connection, previous);
              else
                link(previous, files.clips[i - 1]);
            }
            if (xercesc::DOMElement* next = FindChildElement(connection, u"Next")) {
              if (i + 1 == n)
                remove(connection, next);
              else
                link(next, files.clips[i + 1]);
            }
          }
        }
      }
      if (xercesc::DOMElement* list = FindChildElement(content, u"EssenceList")) {
        if (xercesc::DOMElement* videoElement = FindChildElement(list, u"Video")) {
          SetChildText(videoElement, u"StartTimecode", Ascii(clip.startTimecode.toString(false, true)));
          if (xercesc::DOMElement* index = FindChildElement(videoElement, u"VideoIndex")) {
            SetChildText(index, u"StartByteOffset", Decimal(clip.videoOffset));
            SetChildText(index, u"DataSize", Decimal(clip.videoSize));
          }
          // Audio elements carry no channel number that is read here; they are matched by order,
          // the first after Video being channel 0. Moving from along uses each once, and text or
          // other elements between them are passed over. With fewer elements than channels the
          // rest are left out.
          xercesc::DOMNode* from = videoElement;
          for (int c = 0; c < channelsWritten; ++c) {
            xercesc::DOMNode* sibling = from->getNextSibling();
            while (sibling != nullptr && !(sibling->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
                                           std::u16string(sibling->getNodeName()) == u"Audio"))
              sibling = sibling->getNextSibling();
            if (sibling == nullptr) break;
            from = sibling;
            const std::u16string audioPath = NewAudioPath(clip.newFilePath, c, audioOnly);
            std::uint64_t size = 0;
            const std::uint64_t at = EssencePosition(PartialName(audioPath), &size);
            if (xercesc::DOMElement* index = FindChildElement(sibling, u"AudioIndex")) {
              SetChildText(index, u"StartByteOffset", Decimal(at));
              SetChildText(index, u"DataSize", Decimal(size));
            }
          }
        }
      }
    }
    // Listed before it is written, so that a failed write is cleaned up with the other files.
    files.made.push_back(documentPath);
    if (!WriteClipXml(document.get(), PartialName(documentPath)))
      throw SDK::Exceptions::IOError("the clip document was not written");
    offset += static_cast<std::uint32_t>(clip.duration);
  }
}

}  // namespace p2reader
