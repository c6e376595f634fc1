/*
 * Presents P2 clips to a host, which reaches the handlers through a static table from selector to
 * method. OpenFile builds a list of segments, one for each clip of a shot that may run over
 * several cards, then opens their picture and sound files and the decoder. The lookups by frame
 * and by sample work on that shared list. QuietFile closes files, decoder and suites but keeps the
 * list, so a later OpenFile need not read the card documents again. The asynchronous importer gets
 * a copy of the list with files of its own.
 */
#include "p2reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

#include "Asyncp2reader.h"
#include "ClipXml.h"
#include "FrameProduction.h"
#include "P2Paths.h"
#include "PictureCoding.h"
#include "mxfsdk/Exceptions.h"
#include "yulcore/Localizer.h"
#include "yulcore/Utf16.h"

namespace p2reader {

using namespace ImporterFrame;
using MXF::SDK::Exceptions::BaseException;

namespace {

constexpr std::int32_t kCannotOpenClip = 31;
constexpr std::int32_t kMxfError = 2;
constexpr std::int32_t kCannotStartMxf = 13;
constexpr std::uint32_t kMxfFileType = 0x4D584620;  // 'MXF '

// Longer text is cut to capacity - 1 bytes so that the terminator always fits: with a field of 8,
// at most 7 bytes are copied. A capacity of 0 is not allowed, because the subtraction would wrap.
void CopyText(char* field, std::size_t capacity, const std::string& text) {
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

std::string Localized(const char* key) {
  return yulcore::ToUTF8(yulcore::config::Localizer::Get()->Lookup(key));
}

}  // namespace

p2reader::p2reader() : pixelFormat_(MemoryOrder("dvn2")) {}

// Gives back the same things as QuietFile, but without its test of busy_, so nothing may still be
// reading when the instance is destroyed.
p2reader::~p2reader() {
  for (Segment& segment : segments_) CloseSegment(segment);
  DisposeDecoder();
  ReleaseSuites();
}

// Closes the decoder's file only when it was opened, so this also serves a decoder whose
// AVCIFileOpen failed. The pointer is nulled, which makes a second call do nothing and tells
// OpenFile to create a new decoder.
void p2reader::DisposeDecoder() {
  if (decoder_ == nullptr) return;
  if (decoder_->open != 0) AVCIFileClose(decoder_);
  AVCIntraDispose(decoder_);
  decoder_ = nullptr;
}

// Sets raster, size, interlace and the 50 Hz flag but leaves the aspect fields alone.
// CreateAsyncImporter depends on that and copies a known aspect itself.
void p2reader::SetDecoderFormat(AVCIDecoderState& decoder) const {
  decoder.fullRaster = fullRaster_ ? 1 : 0;
  decoder.width = nativeWidth_;
  decoder.height = nativeHeight_;
  decoder.interlaced = interlaced_ ? 1 : 0;
  decoder.fiftyHz = IsFiftyHzFormat(formatNumber_) ? 1 : 0;
}

// Built once, at the first call, and shared by all instances. A selector that is not assigned
// below keeps its zeroed entry. Static handlers take the host's standard parameters; instance
// handlers come with a locator that tells where the call's arguments hold the instance.
const ImportSelectorTable<p2reader>& p2reader::SelectorTable() {
  static const ImportSelectorTable<p2reader> table = [] {
    ImportSelectorTable<p2reader> t{};
    const auto at = [&t](ImportSelector s) -> ImportSelectorEntry<p2reader>& {
      return t[static_cast<std::size_t>(s)];
    };
    using P = p2reader;
    // The instance pointer sits at a different offset in each host record, so the locator has to
    // match the record that the selector passes. A wrong one would read some other field as the
    // instance.
    const ImportLocator word0OfParam2 = &PointerInParam2<0>;
    const ImportLocator audioRecord = &PointerInParam2<offsetof(ImporterAudioRecord, privateData)>;
    const ImportLocator timeRecord = &PointerInParam2<offsetof(ImporterTimeInfoRecord, privatedata)>;
    at(ImportSelector::Init) = {ImportRoute::Static, 0, &P::Init};
    at(ImportSelector::Shutdown) = {ImportRoute::Static, 0, &P::Shutdown};
    at(ImportSelector::GetIndFormat) = {ImportRoute::Static, 0, &P::GetIndFormat};
    at(ImportSelector::GetSubTypeNames) = {ImportRoute::Static, 0, &P::GetSubTypeNames};
    at(ImportSelector::QueryContentState) = {ImportRoute::Static, 0, &P::QueryContentState};
    at(ImportSelector::DeleteFile) = {ImportRoute::Static, 0, &P::DeleteFile};
    at(ImportSelector::CopyFile) = {ImportRoute::InstanceOrNone, 0, nullptr, &P::CopyFile,
                                    &PointerInParam1<0>};
    // The Answer route needs no handler: the value in the entry is itself the result.
    at(ImportSelector::QuerySupportsVersion7) = {ImportRoute::Answer, kImporterSupportsVersion7};
    at(ImportSelector::QuerySupportsVersion8) = {ImportRoute::Answer, kImporterSupportsVersion8};
    // Neither data rates nor metadata blocks are offered, nor taken.
    at(ImportSelector::GetDataRateAnalysis) = {ImportRoute::Answer, kImporterDone};
    at(ImportSelector::GetMetaData) = {ImportRoute::Answer, kImporterDone};
    at(ImportSelector::SetMetaData) = {ImportRoute::Answer, kImporterDone};
    at(ImportSelector::QuietFile) = {ImportRoute::InstanceOrNone, 0, nullptr, &P::QuietFile, &Param2Itself};
    at(ImportSelector::CloseFile) = {ImportRoute::Close, 0, nullptr, &P::CloseFile};
    at(ImportSelector::GetAnalysisText) = {ImportRoute::InstanceOrNone, 0, nullptr, &P::GetAnalysisText,
                                           word0OfParam2};
    at(ImportSelector::ImportAudio) = {ImportRoute::InstanceOrNone, 0, nullptr, &P::ImportAudio, audioRecord};
    at(ImportSelector::ResetSequentialAudio) = {ImportRoute::InstanceOrNone, 0, nullptr,
                                                &P::ResetSequentialAudio, audioRecord};
    at(ImportSelector::GetSequentialAudio) = {ImportRoute::InstanceOrNone, 0, nullptr, &P::GetSequentialAudio,
                                              audioRecord};
    at(ImportSelector::GetIndPixelFormat) = {ImportRoute::InstanceOrNone, 0, nullptr, &P::GetIndPixelFormat,
                                             word0OfParam2};
    at(ImportSelector::GetPreferredFrameSize) = {ImportRoute::InstanceOrNone, 0, nullptr,
                                                 &P::GetPreferredFrameSize, &PointerInParam1<0>};
    at(ImportSelector::GetSourceVideo) = {ImportRoute::InstanceOrNone, 0, nullptr, &P::GetSourceVideo,
                                          word0OfParam2};
    at(ImportSelector::GetTimeInfo) = {ImportRoute::InstanceOrNone, 0, nullptr, &P::GetTimeInfo, timeRecord};
    at(ImportSelector::SetTimeInfo) = {ImportRoute::InstanceOrNone, 0, nullptr, &P::SetTimeInfo, timeRecord};
    at(ImportSelector::GetRecordDateTime) = {ImportRoute::InstanceOrNone, 0, nullptr, &P::GetRecordDateTime,
                                             &Param2Itself};
    at(ImportSelector::CheckTrim) = {ImportRoute::Instance, 0, nullptr, &P::CheckTrim,
                                     &PointerInParam1<offsetof(ImporterTrimCheckRecord, privatedata)>};
    at(ImportSelector::CreateAsyncImporter) = {ImportRoute::InstanceOrNone, 0, nullptr,
                                               &P::CreateAsyncImporter,
                                               &PointerInParam1<offsetof(ImporterAsyncRecord, privatedata)>};
    at(ImportSelector::TrimFile) = {ImportRoute::Instance, 0, nullptr, &P::TrimFile,
                                    &PointerInParam1<offsetof(ImporterTrimRecord, privatedata)>};
    // GetInfo and OpenFile give no pointer locator. They name the privatedata slot itself, in the
    // last member of the entry.
    at(ImportSelector::GetInfo) = {ImportRoute::InfoOnDemand,
                                   0,
                                   nullptr,
                                   &P::GetInfo,
                                   nullptr,
                                   &SlotInParam2<offsetof(ImporterFileInfoRecord, privatedata)>};
    at(ImportSelector::OpenFile) = {ImportRoute::OpenOnDemand,
                                    0,
                                    nullptr,
                                    &P::OpenFile,
                                    nullptr,
                                    &SlotInParam2<offsetof(ImporterOpenRecord, privatedata)>};
    return t;
  }();
  return table;
}

// The record is filled before the dictionary is loaded, so a failed load still leaves it complete
// and is told by the result alone. The MXF readers made later use the shared dictionary, which
// Shutdown releases.
std::int32_t p2reader::Init(ImporterStdParms*, std::intptr_t param1, std::intptr_t) {
  auto* info = reinterpret_cast<ImporterInfoRecord*>(param1);
  if (info == nullptr) return kImporterUnsupported;
  // These flags have to agree with SelectorTable: canDelete with DeleteFile, canAsync with
  // CreateAsyncImporter, canCopy with CopyFile, and canTrim with both CheckTrim and TrimFile.
  info->canDelete = 1;
  info->canAsync = 1;
  info->canCopy = 1;
  info->canTrim = 1;
  info->keepLoaded = 1;
  info->avoidAudioConform = 1;
  info->takesInfoText = 1;
  info->priority = 15;
  info->hasSetup = 0;
  try {
    LoadMxfDictionary();
  } catch (const BaseException&) {
    return kCannotStartMxf;
  }
  return kImportResult_InitCacheable;
}

std::int32_t p2reader::Shutdown(ImporterStdParms*, std::intptr_t, std::intptr_t) {
  ReleaseMxfDictionary();
  return kImporterDone;
}

// The host counts param1 up from 0 until it is told to stop. There is one format, so index 0 is
// answered and index 1 already gets kImporterNoMoreEntries.
std::int32_t p2reader::GetIndFormat(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2) {
  auto* format = reinterpret_cast<ImporterIndFormatRecord*>(param2);
  if (param1 != 0 || format == nullptr) return kImporterNoMoreEntries;
  format->filetype = kMxfFileType;
  CopyText(format->formatName, sizeof format->formatName,
           Localized("$$$/Corebay/Importers/p2reader/Name=P2 Movie"));
  CopyText(format->formatShortName, sizeof format->formatShortName,
           Localized("$$$/Corebay/Importers/p2reader/ShortName=P2"));
  // The first zero ends "mxf" and the second ends the list of extensions. All five bytes are
  // copied by size, since a string copy would stop at the first zero.
  static constexpr char kExtensions[] = {'m', 'x', 'f', 0, 0};
  std::memcpy(format->platformExtension, kExtensions, sizeof kExtensions);
  format->flags = 0xE608;
  return kImporterDone;
}

// Hands the host an array of subtype codes and display names. The whole chain of host function
// pointers is tested first, because the array must come from the host's own allocator.
std::int32_t p2reader::GetSubTypeNames(ImporterStdParms* stdParms, std::intptr_t, std::intptr_t param2) {
  if (param2 == 0 || stdParms == nullptr || stdParms->piSuites == nullptr ||
      stdParms->piSuites->memFuncs == nullptr || stdParms->piSuites->memFuncs->newPtr == nullptr)
    return kImporterUnsupported;
  static const struct {
    const char code[5];
    const char* key;
  } kNames[] = {
      {"dvsd", "$$$/Corebay/Importers/p2reader/DV25Subtype=P2 DV25"},
      {"dvn5", "$$$/Corebay/Importers/p2reader/NTSCDV50Subtype=P2 NTSC DV50"},
      {"dvp5", "$$$/Corebay/Importers/p2reader/PALDV50Subtype=P2 PAL DV50"},
      {"dvn7", "$$$/Corebay/Importers/p2reader/NTSCDV100720Subtype=P2 NTSC DV100 720p"},
      {"dvp7", "$$$/Corebay/Importers/p2reader/PALDV100720Subtype=P2 PAL DV100 720p"},
      {"dvn1", "$$$/Corebay/Importers/p2reader/NTSCDV1001080Subtype=P2 NTSC DV100 1080i"},
      {"dvp1", "$$$/Corebay/Importers/p2reader/PALDV1001080Subtype=P2 PAL DV100 1080i"},
      {"AVCi", "$$$/Corebay/Importers/p2reader/AVCIntraSubtype=P2 AVC Intra"},
  };
  constexpr std::size_t kCount = sizeof kNames / sizeof kNames[0];
  // The block passes to the host through param2 and is not freed here.
  char* block =
      stdParms->piSuites->memFuncs->newPtr(static_cast<std::int32_t>(kCount * sizeof(ImporterSubTypeEntry)));
  if (block == nullptr) return kImporterUnsupported;
  for (std::size_t i = 0; i < kCount; ++i) {
    // The entry starts zeroed and at most CV_SUBTYPE_NAME_UNITS - 1 units are copied into it, so a
    // cut name still ends in a zero.
    ImporterSubTypeEntry entry{};
    entry.subcode = CharCode(kNames[i].code);
    const std::u16string name = yulcore::config::Localizer::Get()->Lookup(kNames[i].key);
    const std::size_t units = std::min<std::size_t>(name.size(), CV_SUBTYPE_NAME_UNITS - 1);
    std::memcpy(entry.name, name.data(), units * sizeof(char16_t));
    // Entries are built in a local and copied as bytes, because the block is plain char memory.
    std::memcpy(block + i * sizeof entry, &entry, sizeof entry);
  }
  std::memcpy(reinterpret_cast<void*>(param2), &block, sizeof block);
  return kImporterDone;
}

// Fetches only the suites that are not yet held, so it can run at every open and gets them back
// after QuietFile. A suite the host lacks leaves its pointer null and does not stop the others, so
// users must test the pointer, as OpenFile does with timeSuite_.
void p2reader::AcquireSuites() {
  ImporterStdParms* stdParms = StandardParameters();
  if (basic_ == nullptr && stdParms != nullptr && stdParms->piSuites != nullptr &&
      stdParms->piSuites->utilFuncs != nullptr && stdParms->piSuites->utilFuncs->getSPBasicSuite != nullptr)
    basic_ = stdParms->piSuites->utilFuncs->getSPBasicSuite();
  if (basic_ == nullptr || basic_->AcquireSuite == nullptr) return;
  // The generic parameter lets one lambda fill pointers of different suite types; the cast takes
  // its target type from the pointer it is given.
  const auto acquire = [this](const char* name, std::int32_t version, auto** suite) {
    if (*suite != nullptr) return;
    const void* table = nullptr;
    if (basic_->AcquireSuite(name, version, &table) == 0 && table != nullptr)
      *suite = static_cast<std::remove_pointer_t<std::remove_reference_t<decltype(suite)>>>(table);
  };
  acquire(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion, &creatorSuite_);
  acquire(kCvCPixSuite, kCvCPixSuiteVersion, &cpixSuite_);
  acquire(kCvCPix2Suite, kCvCPix2SuiteVersion, &cpix2Suite_);
  acquire(kCvTimeSuite, kCvTimeSuiteVersion, &timeSuite_);
  acquire(kCvLegacySuite, kCvLegacySuiteVersion, &legacySuite_);
}

// Each suite held is released once, under the name and version it was acquired with, and its
// pointer is nulled so that acquires and releases stay in balance. basic_ is kept for the next
// AcquireSuites.
void p2reader::ReleaseSuites() {
  if (basic_ == nullptr || basic_->ReleaseSuite == nullptr) return;
  const auto release = [this](const char* name, std::int32_t version, auto** suite) {
    if (*suite == nullptr) return;
    basic_->ReleaseSuite(name, version);
    *suite = nullptr;
  };
  release(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion, &creatorSuite_);
  release(kCvCPixSuite, kCvCPixSuiteVersion, &cpixSuite_);
  release(kCvCPix2Suite, kCvCPix2SuiteVersion, &cpix2Suite_);
  release(kCvTimeSuite, kCvTimeSuiteVersion, &timeSuite_);
  release(kCvLegacySuite, kCvLegacySuiteVersion, &legacySuite_);
}

// Takes one of three ways: it adds sound for a further stream to a known segment list, returns at
// once when pictures and sound are already open, or opens every segment and then the decoder. An
// MXF exception on any of them becomes kMxfError.
std::int32_t p2reader::OpenFile(std::intptr_t param1, std::intptr_t param2) {
  const auto* open = reinterpret_cast<const ImporterOpenRecord*>(param2);
  if (open == nullptr || open->fileinfo.filepath == nullptr) return kImporterUnsupported;
  AcquireSuites();
  // The host's frame cache knows the clip by the id the host hands over
  // with every open (the file reference word carries the plug-in's own
  // reference, -1 at the first open); a host that gives none names it there.
  fileReference_ = open->openValue != 0 ? open->openValue : open->fileinfo.fileref;
  if (timeSuite_ != nullptr) timeSuite_->GetTicksPerSecond(&ticksPerSecond_);
  // The decoder outlives repeated opens and is made anew only after DisposeDecoder.
  if (decoder_ == nullptr) decoder_ = AVCINewCvDecoder();
  if (param1 != 0) {
    const std::int32_t one = 1;
    std::memcpy(reinterpret_cast<void*>(param1), &one, sizeof one);
  }
  try {
    // A further stream is one sound channel, picked by streamIndex_. With the segment list already
    // there, only sound files are opened.
    if (streamIndex_ > 0 && !segments_.empty() && !segments_.front().audioSource) {
      for (Segment& segment : segments_) OpenSegmentAudio(segment, streamIndex_);
      return kImporterDone;
    }
    // The first segment stands for all of them here. A clip without sound does not pass this test
    // and goes through the full open again.
    if (!segments_.empty() && segments_.front().videoSource && segments_.front().audioSource)
      return kImporterDone;
    if (segments_.empty()) BuildSegments(open->fileinfo.filepath);
    // Counted afresh, because the list survives QuietFile and this loop may run again: two clips
    // of 100 and 50 frames must give 150 at each open, not 300 at the second.
    totalFrames_ = 0;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      totalFrames_ += segments_[i].frameCount;
      // One segment that cannot be opened fails the open of the whole shot.
      if (!OpenSegment(segments_[i])) return kCannotOpenClip;
      segments_[i].index = static_cast<std::int32_t>(i);
      // OpenSegment has opened channel 0, so a further stream now puts its own channel in its
      // place.
      if (streamIndex_ > 0) OpenSegmentAudio(segments_[i], streamIndex_);
    }
    // OpenSegment drops the picture source of a file that holds only sound, so this can be told
    // only after the loop.
    audioOnly_ = !segments_.empty() && !segments_.front().videoSource;
    // The decoder is opened for DV and sound clips too, not just for AVC-Intra, and its failure
    // fails the open.
    if (decoder_ == nullptr || AVCIFileOpen(decoder_) != kAVCI_Ok || decoder_->open == 0) {
      DisposeDecoder();
      return kCannotOpenClip;
    }
    // The format goes in once the decoder is open and before the first frame's aspect is read.
    // That reading is skipped when the decoder already knows the aspect.
    SetDecoderFormat(*decoder_);
    if (isAvcIntra_ && decoder_->aspectKnown == 0) ReadFirstFrameAspect();
  } catch (const BaseException&) {
    return kMxfError;
  }
  return kImporterDone;
}

// Gives the host a separate reader of the same shot. Its outputs are nulled first, so a refusal
// leaves no stale pointer in the record. Sound-only clips and clips whose frame length in ticks is
// not yet known are refused.
std::int32_t p2reader::CreateAsyncImporter(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterAsyncRecord*>(param1);
  if (record == nullptr) return kImporterUnsupported;
  record->outAsyncEntry = nullptr;
  record->outAsyncImporter = nullptr;
  if (segments_.empty() || audioOnly_ || ticksPerFrame_ <= 0) return kImporterUnsupported;
  AsyncClip clip;
  try {
    // Files of its own: the instance's may be closed by QuietFile while the
    // importer still reads.
    for (const Segment& segment : segments_) {
      // Copied field by field: copying the whole Segment would share the instance's readers
      // through their shared pointers. The sound side stays empty.
      Segment copy;
      copy.path = segment.path;
      copy.index = segment.index;
      copy.firstFrame = segment.firstFrame;
      copy.frameCount = segment.frameCount;
      copy.videoSource = std::make_shared<MXF::SDK::DataIO::File::FileDataSource>(copy.path, -1);
      copy.videoReader =
          std::make_shared<MXF::SDK::MXFIO::Reader2>(copy.videoSource, SharedMxfDictionary(), 0x10000);
      // Loads the MXF random index pack, which tells where the file's partitions lie.
      copy.videoReader->loadRIP();
      clip.segments.push_back(std::move(copy));
    }
  } catch (const BaseException&) {
    return kMxfError;
  }
  clip.fileReference = fileReference_;
  clip.streamIndex = streamIndex_;
  clip.avcIntra = isAvcIntra_;
  // The instance's decoder may be gone with QuietFile; what it was set to
  // is the instance's.
  SetDecoderFormat(clip.decoderSettings);
  if (decoder_ != nullptr && decoder_->aspectKnown != 0) {
    clip.decoderSettings.aspectKnown = decoder_->aspectKnown;
    clip.decoderSettings.aspectNum = decoder_->aspectNum;
    clip.decoderSettings.aspectDen = decoder_->aspectDen;
  }
  clip.frames = Frames();
  if (isAvcIntra_) clip.frames.aspect = {pixelAspectNum_, pixelAspectDen_};
  clip.pixelFormat = pixelFormat_;
  clip.ticksPerFrame = ticksPerFrame_;
  clip.doubleNumbering = doubleNumbering_;
  auto importer = std::make_unique<Asyncp2reader>();
  // A local pointer: when the instance holds no basic suite, the host is asked for one without
  // changing basic_.
  const CvBasicSuite* basic = basic_;
  ImporterStdParms* stdParms = StandardParameters();
  if (basic == nullptr && stdParms != nullptr && stdParms->piSuites != nullptr &&
      stdParms->piSuites->utilFuncs != nullptr && stdParms->piSuites->utilFuncs->getSPBasicSuite != nullptr)
    basic = stdParms->piSuites->utilFuncs->getSPBasicSuite();
  // On failure the unique_ptr destroys the importer and the record keeps its null outputs.
  if (const std::int32_t result = importer->Initialize(std::move(clip), basic); result != kImporterDone)
    return result;
  // Ownership leaves this function here; from now on the importer is reached through the record
  // and the entry function set beside it.
  record->outAsyncImporter = importer.release();
  record->outAsyncEntry = &Importer::AsyncImporterEntry;
  return kImporterDone;
}

// Lets go of files, decoder and suites but keeps segments_ with its paths, frame counts and header
// metadata, which is what makes a later open cheaper.
std::int32_t p2reader::QuietFile(std::intptr_t, std::intptr_t) {
  // A read in progress keeps everything open.
  if (busy_) return kImporterDone;
  for (Segment& segment : segments_) CloseSegment(segment);
  DisposeDecoder();
  ReleaseSuites();
  return kImporterDone;
}

// Frees what a quiet frees, under the same busy_ condition; the instance itself is not deleted
// here.
std::int32_t p2reader::CloseFile(std::intptr_t param1, std::intptr_t param2) {
  return QuietFile(param1, param2);
}

std::int32_t p2reader::GetIndPixelFormat(std::intptr_t param1, std::intptr_t param2) {
  if (param1 != 0) return kImporterNoMoreEntries;
  auto* record = reinterpret_cast<ImporterIndPixelFormatRecord*>(param2);
  record->outPixelFormat = pixelFormat_;
  return kImporterDone;
}

// AVC-Intra offers two sizes: index 0 gets half size with kImporterMoreFrameSizes, so that the
// host asks again, and index 1 fills in the full one. A native 1920 x 1080 gives 960 x 540 first.
// DV has a single size, taken from its format number whatever the index.
std::int32_t p2reader::GetPreferredFrameSize(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterFrameSizeRecord*>(param1);
  if (isAvcIntra_) {
    if (record->index == 0) {
      record->width = nativeWidth_ / 2;
      record->height = nativeHeight_ / 2;
      return kImporterMoreFrameSizes;
    }
    if (record->index == 1) {
      record->width = nativeWidth_;
      record->height = nativeHeight_;
    }
    return kImporterUnsupported;
  }
  record->width = DVWidthOf(formatNumber_);
  record->height = DVHeightOf(formatNumber_);
  return kImporterDone;
}

// ---------------------------------------------------------------------------
// Segments.

void p2reader::CloseSegment(Segment& segment) {
  // Essence objects go before the readers, and readers before the sources they were built on. The
  // metadata is left in place on purpose: it stays valid while the segment names the same file.
  segment.videoEssence.reset();
  segment.audioEssence.reset();
  segment.videoReader.reset();
  segment.videoSource.reset();
  segment.audioReader.reset();
  segment.audioSource.reset();
}

// Reads the header once and keeps it in the segment, so it still answers after CloseSegment has
// dropped the reader. Without reader or kept metadata the result is null, and a load that gave
// null is tried again at the next call.
MetadataPtr p2reader::SegmentVideoMetadata(Segment& segment) {
  if (!segment.videoMetadata && segment.videoReader)
    segment.videoMetadata = LoadHeaderMetadataSelectively(*segment.videoReader);
  return segment.videoMetadata;
}

// The same caching for sound. As the file changes with the channel, OpenSegmentAudio must clear
// the kept metadata before it asks.
MetadataPtr p2reader::SegmentAudioMetadata(Segment& segment) {
  if (!segment.audioMetadata && segment.audioReader)
    segment.audioMetadata = LoadHeaderMetadataSelectively(*segment.audioReader);
  return segment.audioMetadata;
}

// Opens the sound file of one channel in place of the one held and works out its length. A file
// that does not exist returns false before anything held is touched.
bool p2reader::OpenSegmentAudio(Segment& segment, int channel) {
  const std::u16string path = AudioEssencePath(segment.path, segment.audioFile, channel, PathMode::Lookup);
  if (!FileExists(path)) return false;
  try {
    // Without this reset SegmentAudioMetadata would return the header of the previous channel's
    // file, and its length with it.
    segment.audioMetadata.reset();
    segment.audioReader.reset();
    segment.audioEssence.reset();
    segment.audioSource = std::make_shared<MXF::SDK::DataIO::File::FileDataSource>(path, -1);
    segment.audioReader =
        std::make_shared<MXF::SDK::MXFIO::Reader2>(segment.audioSource, SharedMxfDictionary(), 0x10000);
    segment.audioReader->loadRIP();
    segment.audioChannel = channel;
    if (const MetadataPtr metadata = SegmentAudioMetadata(segment)) {
      const auto source = std::dynamic_pointer_cast<S::SourcePackage>(LinkedPackage(metadata));
      const auto descriptor =
          source ? std::dynamic_pointer_cast<S::FileDescriptor>(source->getDescriptor()) : nullptr;
      // The descriptor's duration comes first and the first sound track's sequence is the
      // fallback. Negative values count as 0: a container duration of 9600 gives 9600, one of -1
      // gives 0.
      if (descriptor && descriptor->getContainerDuration()) {
        segment.audioLength = std::max<std::int64_t>(0, *descriptor->getContainerDuration());
      } else if (const auto track = FindSoundTrack(source, 0)) {
        const auto sequence = track->getSequence();
        segment.audioLength = sequence ? std::max<std::int64_t>(0, sequence->getDuration().value_or(0)) : 0;
      }
    }
  } catch (const BaseException&) {
    // A sound file that cannot be read is dropped whole and not reported further, so a clip with
    // good pictures still opens, without sound.
    segment.audioSource.reset();
    segment.audioReader.reset();
    segment.audioMetadata.reset();
  }
  return segment.audioSource != nullptr;
}

// Opens a segment's file and decides from its linked package whether it holds pictures or sound.
// Pictures get channel 0 opened beside them; a file with sound tracks only moves to the audio
// side. It succeeds when a source and a reader are left on either side.
bool p2reader::OpenSegment(Segment& segment) {
  try {
    segment.videoSource = std::make_shared<MXF::SDK::DataIO::File::FileDataSource>(segment.path, -1);
    // A reader still held is kept, so header and index are not loaded again.
    if (!segment.videoReader) {
      segment.videoEssence.reset();
      segment.videoReader =
          std::make_shared<MXF::SDK::MXFIO::Reader2>(segment.videoSource, SharedMxfDictionary(), 0x10000);
      segment.videoReader->loadRIP();
    }
    const MetadataPtr metadata = SegmentVideoMetadata(segment);
    if (!metadata) {
      segment.videoSource.reset();
      segment.videoReader.reset();
    } else {
      const auto package = LinkedPackage(metadata);
      segment.audioFile = false;
      // The user may open a sound file directly. audioFile must be set before OpenSegmentAudio,
      // which passes it on to find the path. The metadata is dropped because it was read from a
      // sound file through the picture reader.
      if (package && !HasPictureTrack(package, 3) && HasSoundTrack(package, 3)) {
        segment.audioFile = true;
        OpenSegmentAudio(segment, 0);
        segment.videoSource.reset();
        segment.videoReader.reset();
        segment.videoMetadata.reset();
        segment.path = AudioEssencePath(segment.path, true, 0, PathMode::Lookup);
      } else if (!package) {
        // A file without a linked package is tried as sound before it is given up.
        segment.videoSource.reset();
        segment.videoReader.reset();
        segment.audioFile = true;
        OpenSegmentAudio(segment, 0);
      } else {
        OpenSegmentAudio(segment, 0);
      }
    }
  } catch (...) {
    // Any exception ends here, whatever its type. Only the picture side is dropped, so sound that
    // was already open still lets the segment count as opened.
    segment.videoSource.reset();
    segment.videoReader.reset();
  }
  return (segment.videoSource || segment.audioSource) && (segment.videoReader || segment.audioReader);
}

// Each segment covers firstFrame up to but not including firstFrame + frameCount: one at 100 with
// 50 frames holds frame 149, while 150 belongs to the next. Testing firstFrame first keeps the
// unsigned subtraction from wrapping, and subtracting avoids an overflowing sum. A frame outside
// every segment, or any frame of a single clip, gets the first segment; an empty list gives null.
Segment* p2reader::FindSegmentForFrame(std::uint32_t frame) {
  if (segments_.empty()) return nullptr;
  if (segments_.size() > 1)
    for (Segment& s : segments_)
      if (s.firstFrame <= frame && frame - s.firstFrame < s.frameCount) return &s;
  return &segments_.front();
}

// Finds the segment by adding up soundFrames and turns *position into a position within it. With
// two segments of 48000, position 50000 becomes 2000 in the second. When no segment matches, the
// first is returned and *position stays as it was.
Segment* p2reader::FindSegmentForSample(std::int64_t* position) {
  if (segments_.empty()) return nullptr;
  if (segments_.size() > 1) {
    std::int64_t start = 0;
    for (Segment& s : segments_) {
      if (*position >= start && *position < start + s.soundFrames) {
        *position -= start;
        return &s;
      }
      start += s.soundFrames;
    }
  }
  return &segments_.front();
}

// Lists the folders in which the shot's other clips may lie. For /media/A/CONTENTS/VIDEO/X.MXF the
// card is /media/A and every subfolder of /media becomes a root. A path without /CONTENTS/, or
// with nothing before it, adds none.
void p2reader::CollectCardRoots(const std::u16string& raw) {
  const std::u16string path = CleanPath(raw);
  const auto pos = path.find(u"/CONTENTS/");
  if (pos == std::u16string::npos) return;
  const auto pos2 = pos == 0 ? std::u16string::npos : path.find_last_of(u'/', pos - 1);
  if (pos2 == std::u16string::npos) return;
  const std::u16string parent = pos2 == 0 ? u"/" : path.substr(0, pos2);
  // Cards mounted side by side, or copied into one folder, are siblings of
  // the clip's own card.
  if (FolderExists(parent)) {
    cardRoots_ = SubFolders(parent);
  } else {
    cardRoots_.push_back(path.substr(0, pos));
  }
}

namespace {
// The found file of a clip named in a card's document, or empty: beside the
// walk's start, else on the first card root that has it.
std::u16string FindLinkedClip(const std::u16string& start, const std::u16string& name,
                              const std::vector<std::u16string>& roots, bool withDocument) {
  // The name comes from a document on the card and becomes part of a path, so anything but a plain
  // clip name is refused first.
  if (!IsPlainClipName(name)) return {};
  const std::u16string candidate = SiblingClipPath(start, name);
  // WalkChain asks for the document as well, since it must parse it to go on; the search for the
  // top clip needs only the file.
  const auto usable = [withDocument](const std::u16string& path) {
    return FileExists(path) && (!withDocument || FileExists(ClipXmlPath(path, PathMode::Lookup)));
  };
  if (usable(candidate)) return candidate;
  // Roots are tried in list order and the first one with the clip wins.
  for (const std::u16string& root : roots) {
    const std::u16string moved = RerootAtContents(candidate, root);
    if (usable(moved)) return moved;
  }
  return {};
}
}  // namespace

// Follows the Next links from the shot's first clip and appends one segment for each clip. It
// returns true only if the clip with globalClipId was met on the way, which shows that the chain
// really belongs to the opened clip.
bool p2reader::WalkChain(const std::u16string& start, const std::u16string& globalClipId) {
  bool met = false;
  // Paths are folded before they are compared, so one clip reached by two spellings counts once.
  // The size of the set also limits the shot to kMaxShotClips segments.
  std::set<std::u16string> walked;
  std::u16string current = start;
  // Where the next clip starts in the shot when its document does not say.
  std::uint64_t running = 0;
  while (!current.empty()) {
    // A card whose clips lead back to one already walked, or on without an
    // end, ends the shot here.
    if (!walked.insert(FoldDotDot(CleanPath(current))).second || walked.size() > kMaxShotClips) break;
    // A clip whose document cannot be parsed ends the chain, and the segments found before it are
    // kept.
    const ClipDocument document = ParseClipXml(ClipXmlPath(current, PathMode::Lookup));
    if (!document) break;
    const xercesc::DOMElement* content = FindChildElement(document->getDocumentElement(), u"ClipContent");
    if (GetChildText(content, u"GlobalClipID") == globalClipId) met = true;
    const xercesc::DOMElement* relation = FindChildElement(content, u"Relation");
    if (relation == nullptr) break;
    Segment segment;
    segment.path = current;
    segment.firstFrame = 0;
    segment.frameCount = 0;
    GetChildUInt(content, u"Duration", &segment.frameCount);
    // A document without the clip's offset in the shot would put every clip
    // at frame 0, and the pictures after the first clip could never be read
    // (its sound, counted clip after clip, would still play on): the clip
    // starts where the ones before it end.
    if (FindChildElement(relation, u"OffsetInShot") != nullptr)
      GetChildUInt(relation, u"OffsetInShot", &segment.firstFrame);
    else
      segment.firstFrame = static_cast<std::uint32_t>(std::min<std::uint64_t>(running, UINT32_MAX));
    // Summed in 64 bits, since offset and length are 32-bit values whose sum can exceed that
    // range. It starts from the clip's own offset: offset 200 with 50 frames puts a following clip
    // without an offset at 250.
    running = static_cast<std::uint64_t>(segment.firstFrame) + segment.frameCount;
    segments_.push_back(std::move(segment));
    const xercesc::DOMElement* next = FindChildElement(FindChildElement(relation, u"Connection"), u"Next");
    if (next == nullptr || FindChildElement(next, u"ClipName") == nullptr) break;
    // A next clip that is on none of the cards at hand gives an empty path, which ends the loop
    // and leaves the shot with the clips found so far.
    current = FindLinkedClip(start, GetChildText(next, u"ClipName"), cardRoots_, true);
  }
  // Segments of a chain that never met the opened clip would play another shot, so they are
  // dropped and BuildSegments falls back to the single clip.
  if (!met) {
    segments_.clear();
    cardRoots_.clear();
  }
  return met;
}

// Fills the segment list from any clip of a shot: the opened clip's document names the shot's top
// clip, and the walk starts there, so opening a middle clip still gives the whole shot. A list
// already built is left alone.
void p2reader::BuildSegments(const std::u16string& rawPath) {
  if (!segments_.empty()) return;
  const std::u16string path = CleanPath(rawPath);
  if (cardRoots_.empty()) CollectCardRoots(path);
  std::u16string globalClipId, top;
  bool hasTop = false;
  if (const ClipDocument document = ParseClipXml(ClipXmlPath(path, PathMode::Lookup))) {
    const xercesc::DOMElement* content = FindChildElement(document->getDocumentElement(), u"ClipContent");
    globalClipId = GetChildText(content, u"GlobalClipID");
    const xercesc::DOMElement* topClip =
        FindChildElement(FindChildElement(FindChildElement(content, u"Relation"), u"Connection"), u"Top");
    if (topClip != nullptr && FindChildElement(topClip, u"ClipName") != nullptr) {
      hasTop = true;
      top = GetChildText(topClip, u"ClipName");
    }
  }
  if (hasTop) {
    // The top clip's document is not asked for here; if it is missing, WalkChain stops at once and
    // returns false.
    const std::u16string topPath = FindLinkedClip(path, top, cardRoots_, false);
    if (!topPath.empty() && WalkChain(topPath, globalClipId)) return;
  }
  // A clip that names no top, or whose chain could not be followed to it, stands alone as one
  // segment. The card roots are cleared because there are no links left to follow.
  segments_.clear();
  Segment segment;
  segment.path = path;
  segments_.push_back(std::move(segment));
  cardRoots_.clear();
}

// The document of the first segment speaks for the whole shot, which need not be the clip the host
// opened. Before any segments are built the path is empty.
std::u16string p2reader::ClipDocumentPath() const {
  if (segments_.empty()) return {};
  return ClipXmlPath(segments_.front().path, PathMode::Lookup);
}

}  // namespace p2reader
