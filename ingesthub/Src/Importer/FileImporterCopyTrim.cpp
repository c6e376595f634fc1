// Sizing, copying and trimming a file importer's media: through the plug-in
// when it can, else by copying files here.

#include <algorithm>
#include <cmath>
#include <memory>

#include "AudioImporterStream.h"
#include "FileImporter.h"
#include "Heapwell/Heapwell.h"
#include "Hookwell/Conversions.h"
#include "Importer/ImporterFactory.h"
#include "Importer/ImporterPool.h"
#include "ImporterSDK.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/PathUtils.h"
#include "NumberedStills.h"
#include "Stackroot/MediaMetaData.h"
#include "VideoImporterStream.h"
#include "yulcore/Contract.h"

namespace QV {
namespace {

// The three 0xA00F codes have their top bit set, so they turn negative when cast to a signed type
// and tests such as `result < 0` catch them. kNoFrames is positive, so such a test lets it through
// and a caller has to compare against zero.
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
constexpr std::int32_t kNotFound = static_cast<std::int32_t>(0xA00F0003u);
constexpr std::int32_t kStopped = static_cast<std::int32_t>(0xA00F0007u);
constexpr std::int32_t kNoFrames = 0x20070000;

// Asks for the size and drops it: the call's result is the whole answer, so a file whose size
// can't be read for whatever reason counts as absent here.
bool Exists(const std::u16string& path) {
  std::int64_t size = 0;
  return KWB::File::SizeOnDisk(path, &size) == 0;
}

// The files a copy makes, removed again unless the copy is kept: a file
// that stood at a destination before is never touched.
class MadeFiles {
 public:
  MadeFiles() = default;
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;
  // Runs on each way out of the owning scope, early returns and exceptions included. A path that
  // was expected but not yet written is in the list as well, so the delete may be asked for a file
  // that isn't there.
  ~MadeFiles() {
    if (keep_) return;
    for (const auto& path : made_) KWB::File::Delete(path);
  }
  // Call before writing `path`.
  void Expect(const std::u16string& path) {
    // The test has to come before the write: afterwards the new file would exist, be taken for an
    // older one and be left behind when the copy fails.
    if (!Exists(path)) made_.push_back(path);
  }
  // Call once the last step that can fail or be stopped is over; from then on the destructor
  // leaves every file in place.
  void Keep() { keep_ = true; }

 private:
  std::vector<std::u16string> made_;
  bool keep_ = false;
};

// The progress members for the length of one operation.
class ProgressScope {
 public:
  // Holds references to the importer's own members, so the importer must outlive the scope. The
  // static callbacks further down read those members to find the caller's function.
  ProgressScope(FileImporter::ProgressCallback& slot, void*& data, FileImporter::ProgressCallback callback,
                void* userData)
      : slot_(slot), data_(data) {
    slot_ = callback;
    data_ = userData;
  }
  // Clears the members instead of restoring what they held. A second scope opened on the same
  // importer inside this one would therefore leave the outer operation without its callback once
  // it ends.
  ~ProgressScope() {
    slot_ = nullptr;
    data_ = nullptr;
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  FileImporter::ProgressCallback& slot_;
  void*& data_;
};

// A path the plug-in wrote: read within `units` and the copy buffer, up to
// its first zero.
std::u16string PathFromPlugin(const char16_t* text, std::size_t units) {
  // Both limits are tested before the character is read, so text without a closing zero isn't read
  // past its end. A block of 10 bytes holds 5 units of two bytes, and at most those 5 are looked
  // at.
  std::size_t length = 0;
  while (length < units && length < FileImporter::kMaxCopyPathUnits && text[length] != 0) ++length;
  return std::u16string(text, length);
}

// Frames of a time at a rate, rounded down; 0 for a rate of no frames.
std::int64_t FramesOf(yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate) {
  // With 10 ticks to a frame, a time of 25 gives 2 frames and a time of 9 gives 0. Negative times
  // give 0 too, and testing the frame length first keeps the division away from zero.
  const yulmediatypes::TickTime frame = rate.GetTicksPerFrame();
  return frame > 0 && time > 0 ? time / frame : 0;
}

// The plug-in records hold 32-bit fields. Clamping pins a long range at INT32_MAX where a bare
// cast could wrap it to a negative number, and it turns negative input into 0.
std::int32_t Narrow(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, INT32_MAX));
}

}  // namespace

// The plug-in's units of a range: frames multiplied by the units a frame
// lasts, and the rate as (units a second, units a frame).
struct FileImporterTimeBase {
  // `valid` becomes true only when a video or audio stream supplied a rate; without one the zeros
  // here say nothing about the range.
  std::int32_t inPoint = 0, duration = 0, rateValue = 0, rateScale = 0;
  bool valid = false;
};

// Video decides the units when there is any, and audio is used only without it. The range is
// rounded down to whole frames before it is scaled, so the plug-in is handed positions that lie on
// a frame boundary.
static FileImporterTimeBase TimeBaseOf(FileImporter& importer, yulmediatypes::TickTime inPoint,
                                       yulmediatypes::TickTime duration) {
  FileImporterTimeBase base;
  if (importer.Importer::GetStreamCount(YW::kMediaType_Video) > 0) {
    const auto video = importer.GetVideoStream(0);
    // A sample size of zero or less would wipe out every product below and give a rate scale of
    // zero, hence the floor of 1.
    const std::int32_t m = std::max(1, video->GetTimeBaseSampleSize());
    const yulmediatypes::FrameRate rate = video->GetFrameRate();
    // At 25 frames a second with m = 100, an in point on frame 10 becomes 1000, the rate value is
    // 2500 and the scale is 100, so value divided by scale is the frame rate again.
    base.inPoint = Narrow(FramesOf(inPoint, rate) * m);
    base.duration = Narrow(FramesOf(duration, rate) * m);
    // Rounding matters for fractional rates: 30000/1001 frames a second times an m of 1001 can
    // land just beside 30000 in floating point, and truncation could then lose a unit.
    base.rateValue = static_cast<std::int32_t>(std::llround(rate.GetFramesPerSecond() * m));
    base.rateScale = m;
    base.valid = true;
  } else if (importer.Importer::GetStreamCount(YW::kMediaType_Audio) > 0) {
    // For audio a "frame" is one sample, so the range is counted in samples with no multiplier,
    // and the rate pair comes from the converted sample rate.
    const yulmediatypes::FrameRate rate = importer.GetAudioStream(0)->GetSampleRate();
    const TDB_TimeRecord tdb = ConvertFrameRateToTDB(rate);
    base.inPoint = Narrow(FramesOf(inPoint, rate));
    base.duration = Narrow(FramesOf(duration, rate));
    base.rateValue = tdb.scale;
    base.rateScale = tdb.sampleSize;
    base.valid = true;
  }
  return base;
}

// The fields the trim check and the trim share: instance, settings, range,
// kept media and rate.
const KWB::InterfaceRef<PooledInstanceLink>& FileImporter::FirstFile() const {
  // Throws on a missing first file, so callers can use the result without a null test. The
  // reference points into files_ and holds only as long as that list isn't changed.
  if (files_.empty() || !files_[0]) throw KWB::NullInterfaceException();
  return files_[0];
}

// One template serves both the check and the trim record, so the two calls describe a range in the
// same way. The record keeps a bare pointer into `settings`, which must stay alive and unchanged
// until the plug-in has answered; empty settings are passed as null.
template <class Record>
void FillRange(Record& record, void* instance, const YW::BinaryData& settings,
               const FileImporterTimeBase& base, bool keepAudio, bool keepVideo) {
  record.privatedata = instance;
  record.binaryData = settings.Size() == 0 ? nullptr : settings.Data();
  record.inPoint = base.inPoint;
  record.duration = base.duration;
  record.keepAudio = keepAudio ? 1 : 0;
  record.keepVideo = keepVideo ? 1 : 0;
  record.rateValue = base.rateValue;
  record.rateScale = base.rateScale;
}

// Tries three ways in order: adding up the files of a numbered sequence, asking the plug-in, and
// reading the size of the file on disk. `size` is set to 0 first, so the early failures of the
// sequence branch leave 0 there and not a partial sum.
std::int32_t FileImporter::GetMediaFileSize(const YW::BinaryData& settings, std::int64_t* size) {
  *size = 0;
  if (IsNumberedStillSequence()) {
    const std::int32_t count = NumberedStills::CountNumberedStillsFrames(Path());
    if (count <= 0) return kNotFound;
    std::int64_t total = 0, one = 0;
    if (const std::int32_t result = KWB::File::SizeOnDisk(Path(), &one); result != 0) return result;
    total = one;
    // The first file was counted above, so the loop starts at 1: a count of 3 adds the files at
    // offsets 1 and 2. One unreadable file fails the whole sum.
    for (std::int32_t i = 1; i < count; ++i) {
      std::u16string next;
      if (!NumberedStills::IncrementFilePath(Path(), next, i)) return kNotFound;
      if (const std::int32_t result = KWB::File::SizeOnDisk(next, &one); result != 0) return result;
      total += one;
    }
    *size = total;
    return 0;
  }
  const bool still =
      Importer::GetStreamCount(YW::kMediaType_Video) > 0 && GetVideoStream(0)->GetSourceState() == 1;
  // A source in state 1 skips the plug-in, even one that can calculate sizes, and takes its size
  // from disk.
  if (CanCalcSizes() && !still) {
    ImporterTrimmedSizeRecord record{};
    record.privatedata = FirstFile()->GetInstanceData();
    record.binaryData = settings.Size() == 0 ? nullptr : settings.Data();
    // Starting at -1 shows whether the plug-in filled the field in: an answer of 0 with the size
    // left untouched fails the test below and falls through to the size on disk.
    record.size = -1;
    const std::int32_t answer =
        module_->CallInstanceSelector(nullptr, static_cast<std::int32_t>(ImportSelector::CalcTrimmedSize),
                                      reinterpret_cast<std::intptr_t>(&record), 0, {});
    if (answer == 0 && record.size > 0) {
      *size = record.size;
      return 0;
    }
  }
  return KWB::File::SizeOnDisk(Path(), size);
}

// Uses the plug-in's figure when it gives a positive one. Otherwise the size is worked out here by
// kind of media: the actual files for a numbered sequence, a share of the file for video, and raw
// sample bytes for audio.
std::int32_t FileImporter::GetTrimmedSize(const YW::BinaryData& settings, yulmediatypes::TickTime inPoint,
                                          yulmediatypes::TickTime duration, std::int64_t* size) {
  *size = 0;
  if (CanCalcSizes()) {
    const FileImporterTimeBase base = TimeBaseOf(*this, inPoint, duration);
    ImporterTrimmedSizeRecord record{};
    record.privatedata = FirstFile()->GetInstanceData();
    record.binaryData = settings.Size() == 0 ? nullptr : settings.Data();
    record.inPoint = base.inPoint;
    record.duration = base.duration;
    record.size = -1;
    record.rateValue = base.rateValue;
    record.rateScale = base.rateScale;
    const std::int32_t answer =
        module_->CallInstanceSelector(nullptr, static_cast<std::int32_t>(ImportSelector::CalcTrimmedSize),
                                      reinterpret_cast<std::intptr_t>(&record), 0, {});
    if (answer == 0 && record.size > 0) {
      *size = record.size;
      return 0;
    }
  }
  std::int64_t fileSize = 0;
  // Read ahead of the choice by media kind, so a missing source file fails every fallback,
  // including the audio one that doesn't use the number.
  if (const std::int32_t result = KWB::File::SizeOnDisk(Path(), &fileSize); result != 0) return result;
  if (IsNumberedStillSequence()) {
    if (NumberedStills::CountNumberedStillsFrames(Path()) <= 0) return kNotFound;
    const yulmediatypes::FrameRate rate = Importer::GetStreamCount(YW::kMediaType_Video) > 0
                                              ? GetVideoStream(0)->GetFrameRate()
                                              : videoFrameRate_;
    // The file at Path() is frame 0 of the sequence. An in point on frame 10 with a duration of 3
    // frames adds up the files at offsets 10, 11 and 12.
    const std::int64_t first = FramesOf(inPoint, rate), count = FramesOf(duration, rate);
    std::int64_t total = 0;
    for (std::int64_t i = first; i < first + count; ++i) {
      std::u16string frame = Path();
      // Offset 0 is the path as it stands, which `frame` already holds, so a name is worked out
      // only for later frames.
      if (i > 0 && !NumberedStills::IncrementFilePath(Path(), frame, Narrow(i))) return kNotFound;
      std::int64_t one = 0;
      if (const std::int32_t result = KWB::File::SizeOnDisk(frame, &one); result != 0) return result;
      total += one;
    }
    *size = total;
    return 0;
  }
  if (Importer::GetStreamCount(YW::kMediaType_Video) > 0) {
    // A video that reports no length is taken whole: its share of a range
    // cannot be told.
    const yulmediatypes::TickTime whole = GetVideoStream(0)->GetDuration();
    if (whole <= 0) {
      *size = fileSize;
      return 0;
    }
    // An even spread of bytes over time is assumed, and where the range starts plays no part: a
    // quarter of the length of a 1000-byte file gives 250.
    const double share = static_cast<double>(duration) / static_cast<double>(whole);
    *size = static_cast<std::int64_t>(static_cast<double>(fileSize) * share);
    return 0;
  }
  if (Importer::GetStreamCount(YW::kMediaType_Audio) > 0) {
    const auto audio = GetAudioStream(0);
    // Sample types not named in the switch keep this one byte a sample.
    std::int64_t bytes = 1;
    switch (static_cast<JQAudioSampleType>(audio->GetSampleType())) {
      case JQAudioSampleType::k16BitInt:
        bytes = 2;
        break;
      case JQAudioSampleType::k24BitInt:
        bytes = 3;
        break;
      case JQAudioSampleType::k32BitInt:
      case JQAudioSampleType::k32BitFloat:
        bytes = 4;
        break;
      case JQAudioSampleType::k64BitFloat:
        bytes = 8;
        break;
      default:
        break;
    }
    *size = FramesOf(duration, audio->GetSampleRate()) * YW::ChannelCountOf(audio->GetChannelType()) * bytes;
    return 0;
  }
  *size = fileSize;
  return 0;
}

bool FileImporter::ReportProgress(float progress) {
  if (progress_ == nullptr) return false;
  if (progressUserData_ == nullptr) return true;
  return progress_(progress, progressUserData_);
}

// The plug-in calls this back with the context pointer it was given. 1 means go on, 0 means the
// caller wants to stop, and -1 means the callback threw: the exception is caught here so that it
// doesn't travel through the plug-in's own code.
std::int32_t FileImporter::PluginProgress(std::int32_t done, std::int32_t total, void* userData) {
  try {
    // The context must have been cast to IImporterObject* before it became void*, as the callers
    // here do. Passing plain `this` would make the cast back start from the wrong type, and with
    // several base classes possibly from the wrong address.
    auto* importer = dynamic_cast<FileImporter*>(static_cast<IImporterObject*>(userData));
    if (importer == nullptr || importer->progress_ == nullptr || importer->progressUserData_ == nullptr)
      return 1;
    // 50 of 200 reports 0.25. A zero in either number reports 0, which also avoids dividing by a
    // zero total.
    const float progress =
        done != 0 && total != 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f;
    return importer->progress_(progress, importer->progressUserData_) ? 1 : 0;
  } catch (...) {
    return -1;
  }
}

// The counterpart of PluginProgress for copies made without a plug-in. With no callback or no user
// data it answers true, the answer for going on.
bool FileImporter::FileCopyProgress(double fraction, void* userData) {
  auto* importer = dynamic_cast<FileImporter*>(static_cast<IImporterObject*>(userData));
  if (importer == nullptr || importer->progress_ == nullptr || importer->progressUserData_ == nullptr)
    return true;
  // Cuts the fraction to thousandths, so 0.12345 is reported as 0.123.
  const float progress = static_cast<float>(static_cast<std::int32_t>(fraction * 1000.0)) / 1000.0f;
  return importer->progress_(progress, importer->progressUserData_);
}

// `destination` goes in and out: a plug-in may pick another name, and on success the caller gets
// back the file actually written. The copy takes one of three routes: file by file for numbered
// stills, through the plug-in if it can copy, else a plain file copy.
std::int32_t FileImporter::CopyMedia(const YW::BinaryData& settings, std::u16string& destination,
                                     ProgressCallback progress, void* userData, YW::BinaryData* contentID) {
  if (!Exists(Path())) return kNotFound;
  // A path of exactly the limit is refused as well, because the buffer handed to the plug-in needs
  // one unit for the closing zero.
  if (destination.size() >= kMaxCopyPathUnits) return kFailed;
  std::int32_t result = 0;
  {
    // The inner block ends the scope before the content ID is worked out, so the progress members
    // are already cleared by then. Every early return inside it clears them too.
    const ProgressScope scope(progress_, progressUserData_, progress, userData);
    if (IsNumberedStillSequence()) {
      const std::int32_t count = NumberedStills::CountNumberedStillsFrames(Path());
      if (count <= 0) return kNoFrames;
      // Any return before Keep() removes the files this loop made, so a failed or stopped copy
      // leaves no partial sequence.
      MadeFiles made;
      for (std::int32_t i = 0; i < count; ++i) {
        std::u16string from = Path(), to = destination;
        // Source and destination count up side by side from their own numbers. With a source
        // starting at 10 and a destination starting at 1, i = 2 copies number 12 to number 3.
        if (i > 0 && (!NumberedStills::IncrementFilePath(Path(), from, i) ||
                      !NumberedStills::IncrementFilePath(destination, to, i)))
          return kFailed;
        made.Expect(to);
        if ((result = KWB::File::Copy(from, to, false)) != 0) return result;
        // Here the callback is a chance to stop between files; the value is 1.0 each time. It
        // isn't asked after the first file, and a stop after the last one still discards the whole
        // copy.
        if (i > 0 && progress != nullptr && !progress(1.0f, userData)) return kStopped;
      }
      made.Keep();
    } else if (CanCopy()) {
      // Held across both plug-in calls, so that no other holder of this lock gets in between
      // choosing the destination and writing to it.
      KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
      // The plug-in can write into this buffer, so it has the full size the limit allows instead
      // of just the length of the path. Zero filling also terminates the path copied in below.
      std::vector<char16_t> buffer(kMaxCopyPathUnits, 0);
      const std::u16string normalized = KWB::PathUtils::ToNormalizedPath(destination);
      if (normalized.size() >= kMaxCopyPathUnits) return kFailed;
      std::copy(normalized.begin(), normalized.end(), buffer.begin());
      const std::u16string source = KWB::PathUtils::ToNormalizedPath(Path());
      const void* binary = settings.Size() == 0 ? nullptr : settings.Data();

      // The plug-in can answer in two ways: by editing the buffer in place, or by handing back a
      // newly allocated path in the last field, which starts as null.
      ImporterCopyDestRecord dest{FirstFile()->GetInstanceData(), binary, source.c_str(), buffer.data(),
                                  nullptr};
      const std::int32_t answer = module_->CallInstanceSelector(
          nullptr, static_cast<std::int32_t>(ImportSelector::GetCopyDestination),
          reinterpret_cast<std::intptr_t>(&dest), 0, {});
      // Forces an end to the text in case the plug-in filled the buffer to its last unit, since
      // the copy call passes it on as a plain pointer.
      buffer.back() = 0;
      if (dest.newDestinationPath != nullptr) {
        // The block's size is in bytes and bounds how much of it is read. It is used only if the
        // call succeeded, but it is disposed of below in either case, since it now belongs to this
        // code.
        const std::int32_t bytes = CvGetPtrSize(dest.newDestinationPath);
        if (answer == 0 && bytes > 0) {
          const std::u16string chosen =
              PathFromPlugin(dest.newDestinationPath, static_cast<std::size_t>(bytes) / sizeof(char16_t));
          const std::u16string fresh = KWB::PathUtils::ToNormalizedPath(chosen);
          // An empty name, or one that wouldn't fit with its closing zero, is passed over and the
          // path already in the buffer stands.
          if (!chosen.empty() && fresh.size() < kMaxCopyPathUnits) {
            // Clear first: a shorter name copied over a longer one would otherwise keep the tail
            // of the old one.
            std::fill(buffer.begin(), buffer.end(), 0);
            std::copy(fresh.begin(), fresh.end(), buffer.begin());
          }
        }
        CvDisposePtr(dest.newDestinationPath);
      }

      const std::u16string target = PathFromPlugin(buffer.data(), buffer.size());
      // Has to be asked before the copy call. Afterwards a file made by the plug-in couldn't be
      // told from one that stood there before, and the cleanup on failure depends on that
      // difference.
      const bool stoodThere = Exists(target);
      ImporterCopyRecord copy{FirstFile()->GetInstanceData(),
                              binary,
                              source.c_str(),
                              buffer.data(),
                              &FileImporter::PluginProgress,
                              static_cast<IImporterObject*>(this)};
      result = ImporterErrorToKWBResult(
          module_->CallInstanceSelector(nullptr, static_cast<std::int32_t>(ImportSelector::CopyFile),
                                        reinterpret_cast<std::intptr_t>(&copy), 0, {}));
      buffer.back() = 0;
      // Read a second time because the plug-in may change the name during the copy itself;
      // comparing it with `target` shows whether it did.
      const std::u16string written = PathFromPlugin(buffer.data(), buffer.size());
      if (result < 0) {
        if (!stoodThere) KWB::File::Delete(target);
        if (written != target && !written.empty()) {
          // A name the plug-in chose in place was its own file.
          KWB::File::Delete(written);
        }
        return result;
      }
      // The caller's path changes only if the reported file is really there; otherwise the
      // requested destination is kept.
      if (!written.empty() && Exists(written)) destination = written;
    } else {
      // Progress goes through the members set by the scope above, which is why the importer is
      // passed as context and not the caller's user data.
      result = KWB::File::CopyWithProgress(Path(), destination, &FileImporter::FileCopyProgress,
                                           static_cast<IImporterObject*>(this));
      if (result != 0) return result;
    }
  }
  if (contentID != nullptr) {
    yulcore::utility::Guid id;
    // The ID comes from the copy, after `destination` has taken its final name. If the content
    // can't supply one, an ID from the file's media state takes its place. It is stored as UTF-16
    // text without a closing zero, so 10 characters make 20 bytes.
    if (QueryContentStateGuid(destination, &id) < 0) id = MediaStateGuid(destination);
    const std::u16string text = id.AsString();
    *contentID = YW::BinaryData(text.data(), static_cast<std::int32_t>(text.size() * sizeof(char16_t)));
  }
  return result;
}

// Copies a range of a numbered sequence file by file, renumbered from the destination's own
// number. An in point on frame 5 with 3 frames copies source offsets 5, 6 and 7 to destination
// offsets 0, 1 and 2.
std::int32_t FileImporter::CopyStillRange(const std::u16string& source, const std::u16string& destination,
                                          yulmediatypes::TickTime inPoint, yulmediatypes::TickTime duration,
                                          const yulmediatypes::FrameRate& rate, ProgressCallback progress,
                                          void* userData) {
  if (NumberedStills::CountNumberedStillsFrames(source) <= 0) return kNotFound;
  if (destination.size() >= kMaxCopyPathUnits) return kFailed;
  // The count is at least 1, so a range shorter than a frame still copies the frame it starts in.
  const std::int64_t first = FramesOf(inPoint, rate),
                     count = std::max<std::int64_t>(1, FramesOf(duration, rate));
  // Offsets in the loop are taken from this path and not from `source`, so the in point is added
  // once.
  std::u16string start = source;
  if (first > 0 && !NumberedStills::IncrementFilePath(source, start, Narrow(first))) return kNotFound;
  MadeFiles made;
  for (std::int64_t i = 0; i < count; ++i) {
    std::u16string from = start, to = destination;
    if (i > 0 && (!NumberedStills::IncrementFilePath(start, from, Narrow(i)) ||
                  !NumberedStills::IncrementFilePath(destination, to, Narrow(i))))
      return kFailed;
    // A range that runs past the last file ends in a failed copy, and the files made up to then
    // are removed with it.
    made.Expect(to);
    if (const std::int32_t result = KWB::File::Copy(from, to, false); result != 0) return result;
    if (i > 0 && progress != nullptr && !progress(1.0f, userData)) return kStopped;
  }
  made.Keep();
  return 0;
}

// Lets the plug-in write the trimmed file and turns its answer into a result. The destination is
// removed again on any outcome but a finished trim, unless a file already stood there.
std::int32_t FileImporter::TrimThroughPlugin(const std::u16string& destination,
                                             yulmediatypes::TickTime inPoint,
                                             yulmediatypes::TickTime duration, const YW::BinaryData& settings,
                                             bool keepAudio, bool keepVideo, ProgressCallback progress,
                                             void* userData) {
  const ProgressScope scope(progress_, progressUserData_, progress, userData);
  const std::u16string normalized = KWB::PathUtils::ToNormalizedPath(destination);
  if (normalized.size() >= kMaxCopyPathUnits) return kFailed;
  const FileImporterTimeBase base = TimeBaseOf(*this, inPoint, duration);
  if (!base.valid) return 0;

  // Declared outside the lock's block so that the scopes last through the trim call, while the
  // lock itself is given up as soon as they're all open. If one fails to open, the return closes
  // those opened before it.
  std::vector<std::unique_ptr<UnquietScope>> periods;
  {
    KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
    for (const auto& file : files_) {
      periods.push_back(std::make_unique<UnquietScope>(*file));
      if (periods.back()->Result() < 0) return periods.back()->Result();
    }
  }
  // Must come after `periods`: locals are destroyed in reverse order, so an unkept file is deleted
  // while the scopes on the source files are still open.
  MadeFiles made;
  made.Expect(normalized);
  ImporterTrimRecord record{};
  FillRange(record, FirstFile()->GetInstanceData(), settings, base, keepAudio, keepVideo);
  // Borrowed from the local string, which therefore has to outlive the plug-in call; the same goes
  // for the settings pointer set by FillRange.
  record.destinationPath = normalized.c_str();
  record.progressCallback = &FileImporter::PluginProgress;
  record.progressContext = static_cast<IImporterObject*>(this);
  const std::int32_t answer =
      module_->CallInstanceSelector(nullptr, static_cast<std::int32_t>(ImportSelector::TrimFile),
                                    reinterpret_cast<std::intptr_t>(&record), 0, {});
  switch (answer) {
    case kImportResult_TrimIOError:
      return static_cast<std::int32_t>(0xA00701F6u);
    case kImportResult_TrimDiskFull:
      return static_cast<std::int32_t>(0xA00701F5u);
    case kImportResult_TrimUnsupportedRange:
      return static_cast<std::int32_t>(0xA00701FBu);
    case 0:
      // Reports 1.0 on the plug-in's behalf, so the caller sees the end even if the plug-in didn't
      // report it. It is also the last chance to stop: an answer of 0 returns before Keep(), and
      // the finished file is removed.
      if (PluginProgress(100, 100, static_cast<IImporterObject*>(this)) == 0) return kStopped;
      made.Keep();
      return 0;
    default:
      return static_cast<std::int32_t>(0xA0070068u);
  }
}

// Asks the plug-in whether it can cut this range and takes over the range it proposes instead. The
// two times are both input and output, and the duration may already have been shortened when the
// answer is false.
bool FileImporter::CheckTrim(const YW::BinaryData& settings, bool keepAudio, bool keepVideo,
                             yulmediatypes::TickTime* inPoint, yulmediatypes::TickTime* duration) {
  std::vector<std::unique_ptr<UnquietScope>> periods;
  for (const auto& file : files_) {
    periods.push_back(std::make_unique<UnquietScope>(*file));
    if (periods.back()->Result() < 0) return false;
  }
  const bool video = Importer::GetStreamCount(YW::kMediaType_Video) > 0;
  if (!video && Importer::GetStreamCount(YW::kMediaType_Audio) <= 0) return false;
  const yulmediatypes::TickTime length =
      video ? GetVideoStream(0)->GetDuration() : GetAudioStream(0)->GetDuration();
  // With a length of 100, an in point of 80 and a duration of 50, the duration becomes 20. An in
  // point beyond the end gives 0, not a negative duration.
  if (*inPoint + *duration > length) *duration = std::max<yulmediatypes::TickTime>(0, length - *inPoint);
  // Worked out after the shortening, so the plug-in is asked about the range that remains. `base`
  // is also kept as the reference for spotting what the plug-in changed.
  const FileImporterTimeBase base = TimeBaseOf(*this, *inPoint, *duration);
  ImporterTrimCheckRecord record{};
  FillRange(record, FirstFile()->GetInstanceData(), settings, base, keepAudio, keepVideo);
  std::int32_t answer = 0;
  {
    KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
    answer = module_->CallInstanceSelector(nullptr, static_cast<std::int32_t>(ImportSelector::CheckTrim),
                                           reinterpret_cast<std::intptr_t>(&record), 0, {});
  }
  // A plug-in that fails the check has not said the range can be cut.
  if (answer != 0) return false;
  // Back from time-base units: whole frames (or samples) at the stream's rate.
  const std::int32_t m = video ? std::max(1, base.rateScale) : 1;
  // For video with m = 100 and 10 ticks to a frame, an in point the plug-in moved to 950 becomes
  // 950 / 100 = 9 frames, or 90 ticks. Audio units are single samples, so they are divided by 1
  // and not by the rate scale.
  const yulmediatypes::TickTime frame = video ? GetVideoStream(0)->GetFrameRate().GetTicksPerFrame()
                                              : GetAudioStream(0)->GetSampleRate().GetTicksPerFrame();
  // Only a changed value is written back. An unchanged one keeps the caller's exact time, which
  // the trip through whole frames would round down.
  if (record.inPoint != base.inPoint)
    *inPoint = static_cast<yulmediatypes::TickTime>(record.inPoint / m) * frame;
  if (record.duration != base.duration)
    *duration = static_cast<yulmediatypes::TickTime>(record.duration / m) * frame;
  return true;
}

// The order decides: a video stream that calls itself trimmable settles the matter at once, one in
// source state 1 is then refused, and whatever is left depends on the media's own trimming
// interface. A "no" from the stream isn't final.
bool FileImporter::IsTrimmable(const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media) {
  if (!media) return false;
  if (const auto video = media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video))) {
    const auto own = JQ::QueryRef<JQ::ITrimmableSource>(video.Get(), JQ::kIID_ITrimmableSource);
    if (own && own->IsTrimmable()) return true;
    const auto source = JQ::QueryRef<YW::ISource>(video.Get(), YW::kIID_ISource);
    if (source && source->GetSourceState() == 1) return false;
  }
  const auto trimming = JQ::QueryRef<JQ::IMediaTrimming>(media.Get(), JQ::kIID_IMediaTrimming);
  return trimming && trimming->IsTrimmable();
}

bool FileImporter::CheckTrim(const KWB::InterfaceRef<JQ::IClip>&,
                             const KWB::InterfaceRef<JQ::IMasterClip>& masterClip,
                             const YW::BinaryData& settings, bool keepAudio, bool keepVideo,
                             yulmediatypes::TickTime* inPoint, yulmediatypes::TickTime* duration) {
  const auto media = JQ::MasterClipUtils::GetDeprecatedMedia(masterClip);
  const auto info = media ? media->GetMediaInfo() : KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>();
  // Besides turning other kinds of media away, this ID test is what allows the static_cast to
  // FileImporter at the end.
  if (!info || info->GetImplementationID() != yulcore::utility::Guid(kCLSID_FileImporter)) return false;
  if (!IsTrimmable(media)) return false;
  const auto trimming = JQ::QueryRef<JQ::IMediaTrimming>(media.Get(), JQ::kIID_IMediaTrimming);
  // Media without trim constraints accept any range: the times stay as they are and the plug-in
  // isn't asked.
  if (!trimming || !trimming->HasTrimConstraints()) return true;
  return static_cast<FileImporter*>(info.Get())->CheckTrim(settings, keepAudio, keepVideo, inPoint, duration);
}

bool FileImporter::LinkTrimmedClip(const KWB::InterfaceRef<JQ::IClip>&,
                                   const KWB::InterfaceRef<JQ::IMasterClip>& masterClip,
                                   const YW::BinaryData& settings, bool video, std::int32_t further) {
  const auto media = JQ::MasterClipUtils::GetDeprecatedMedia(masterClip);
  if (!IsTrimmable(media)) return false;
  const auto trimming = JQ::QueryRef<JQ::IMediaTrimming>(media.Get(), JQ::kIID_IMediaTrimming);
  // Takes the first clip of the chosen kind; `video` picks which of the two media types is linked.
  const auto clip =
      masterClip->GetClip(yulcore::utility::Guid(video ? JQ::kMediaType_Video : JQ::kMediaType_Audio), 0);
  const auto length = JQ::QueryRef<JQ::IClipDuration>(clip.Get(), JQ::kIID_IClipDuration);
  if (!trimming || !clip || !length) return false;
  // Links the clip from 0 over its full length, since a trimmed medium starts at its own beginning
  // and not at the source's in point.
  return trimming->LinkClip(clip, 0, length->GetDuration(), settings, video, further);
}

// Builds a numbered name beside the source file, with the frame at the in point as its number. The
// result is written to `path` and returned as well.
std::u16string FileImporter::GetTrimmedStillPath(std::u16string* path,
                                                 const KWB::InterfaceRef<JQ::IMasterClip>& masterClip,
                                                 const std::u16string& baseName,
                                                 yulmediatypes::TickTime inPoint) {
  const auto media = JQ::MasterClipUtils::GetDeprecatedMedia(masterClip);
  const auto info = media ? media->GetMediaInfo() : KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>();
  if (!info) throw KWB::NullInterfaceException();
  const std::u16string file = info->GetMediaPath();
  // Accepts both kinds of separator and keeps the separator in the folder part: /shots/a.png with
  // the base name cut gives /shots/cut. A path without a folder gives the bare base name.
  const std::size_t slash = file.find_last_of(u"/\\");
  const std::u16string base =
      (slash == std::u16string::npos ? std::u16string() : file.substr(0, slash + 1)) + baseName;
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  if (const auto video = media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video)))
    if (const auto source =
            JQ::QueryRef<JQ::Deprecated::IVideoSource>(video.Get(), JQ::Deprecated::kIID_IVideoSource))
      rate = source->GetFrameRate();
  // The rate stays zero when the media has no video source; the test then gives frame 0 instead of
  // dividing by zero. An in point of 50 at 10 ticks a frame gives 5.
  const std::int64_t frame = rate.GetTicksPerFrame() > 0 ? inPoint / rate.GetTicksPerFrame() : 0;
  const auto number = static_cast<std::int32_t>(std::clamp<std::int64_t>(frame, 0, INT32_MAX));
  NumberedStills::GenerateNumberedFileName(base, number, number, *path);
  return *path;
}

// Has the plug-in save the media under a new name and, if that succeeds, makes this importer stand
// for the new file. That happens for a copy as well as for a move.
std::int32_t FileImporter::SaveAs(const YW::BinaryData& settings, const std::u16string& source,
                                  const std::u16string& destination, bool move, ProgressCallback progress,
                                  void* userData) {
  const ProgressScope scope(progress_, progressUserData_, progress, userData);
  // Starts as a nonzero answer, so a module without version 8 support, which isn't called at all,
  // skips the change of path and goes through the error conversion below.
  std::int32_t answer = 1;
  if (module_->GetSupportsVersion8()) {
    const std::u16string from = KWB::PathUtils::ToNormalizedPath(source);
    const std::u16string to = KWB::PathUtils::ToNormalizedPath(destination);
    // The selector call gets a writable copy of the settings, while the record points at the
    // caller's own bytes.
    std::vector<std::uint8_t> buffer(settings.Data(), settings.Data() + settings.Size());
    ImporterSaveRecord record{};
    record.privatedata = FirstFile()->GetInstanceData();
    record.binaryData = settings.Size() == 0 ? nullptr : settings.Data();
    record.sourcePath = from.c_str();
    record.destinationPath = to.c_str();
    record.move = move ? 1 : 0;
    record.progressCallback = &FileImporter::PluginProgress;
    record.progressContext = static_cast<IImporterObject*>(this);
    // Released at the end of this block, before recordLock_ is taken, so the two locks aren't held
    // together here.
    KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
    answer = module_->CallInstanceSelector(&buffer, static_cast<std::int32_t>(ImportSelector::SaveFile),
                                           reinterpret_cast<std::intptr_t>(&record), 0, {});
  }
  if (answer == 0) {
    std::u16string old;
    {
      // Reads the old path and sets the new one under a single lock, so `old` is exactly the path
      // that was replaced. The pool is told after the lock is released.
      KWB::CriticalSection::Lock hold(recordLock_);
      old = Path();
      SetPath(destination);
    }
    // The pool hands this importer out by its path: the old one now names
    // another file (or none).
    ImporterPool::Instance()->Rekey(old, destination,
                                    static_cast<KWB::KWBUnknown*>(static_cast<IImporterObject*>(this)));
  }
  return ImporterErrorToKWBResult(answer);
}

// Opens the trimmed file as media of its own and carries the source's logging data over to it. It
// returns nothing: if the copy can't be opened or lacks the metadata interface, the trimmed file
// stays and just goes without the data.
void FileImporter::FollowTrimmedCopy(const std::u16string& destination, yulmediatypes::TickTime inPoint,
                                     const YW::BinaryData& settings) {
  // The copy is read as the source is: its rates, picture size and aspect.
  yulmediatypes::FrameRate videoRate = videoFrameRate_;
  // The importer's stored values are the starting point, and a stream that exists overrides its
  // own part, so a source without video still passes on a full interpretation.
  yulmediatypes::FrameRate audioRate = audioRate_;
  YW::Rect rect = frameRect_;
  yulmediatypes::PixelAspectRatio aspect = pixelAspectRatio_;
  if (Importer::GetStreamCount(YW::kMediaType_Video) > 0) {
    const auto video = GetVideoStream(0);
    videoRate = video->GetFrameRate();
    const JQ::FrameRect bounds = video->GetFrameBounds();
    rect = YW::Rect{bounds.left, bounds.top, bounds.right, bounds.bottom};
    aspect = video->GetPixelAspectRatio();
  }
  if (Importer::GetStreamCount(YW::kMediaType_Audio) > 0) audioRate = GetAudioStream(0)->GetSampleRate();
  const ImporterInterpretation interpretation{videoRate, audioRate, rect, aspect};
  YW::BinaryData data = settings;
  ImporterOptions options;
  std::uint8_t outByte = 0;
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
  // The ID test covers the case where another kind of importer picks up the new file; the
  // static_cast that follows holds only for this class.
  if (ImporterFactory::Instance()->CreateMediaInfo(destination, interpretation, false, &outByte, &info, data,
                                                   options, true) < 0 ||
      !info || info->GetImplementationID() != yulcore::utility::Guid(kCLSID_FileImporter))
    return;
  auto* copy = static_cast<FileImporter*>(info.Get());
  void* face = nullptr;
  if (info->QueryInterface(JQ::Deprecated::kIID_IMediaMetaData, &face) != 0 || face == nullptr) return;
  // QueryInterface already added a reference, and Adopt takes it over, so it is given back when
  // `target` goes out of scope.
  const auto target = KWB::InterfaceRef<JQ::Deprecated::IMediaMetaData>::Adopt(
      static_cast<JQ::Deprecated::IMediaMetaData*>(face));
  JQ::Deprecated::IMediaMetaData& source = *this;

  const yulmediatypes::TickTime start = source.GetStartTime();
  const yulmediatypes::TickTime alt = source.GetAltTime();
  const std::u16string tape = source.GetTapeName(), altTape = source.GetAltTapeName();
  const std::u16string comment = source.GetLogComment();
  // Gathers whether the source has anything to log. If every field is absent or empty, the copy's
  // logging info isn't overwritten with blanks.
  const bool any = start != yulmediatypes::kTime_Invalid || alt != yulmediatypes::kTime_Invalid ||
                   !tape.empty() || !altTape.empty() || !comment.empty();
  if (any) {
    // The copy's first frame is the source's frame at the in point. A
    // timecode the file has not got is kTime_Invalid here, so a start at
    // 00:00:00:00 is a real one and moves too.
    auto moved = [&](yulmediatypes::TickTime time) {
      return time == yulmediatypes::kTime_Invalid ? time : time + inPoint;
    };
    // With a start of 3600 ticks and an in point of 50, the copy starts at 3650. Tape names and
    // the comment go over unchanged.
    target->SetLoggingInfo(moved(start), moved(alt), tape, altTape, comment, videoRate, source.IsDropFrame());
  }
  // Then the rest of what the source's XMP says (its scene, shot, comments
  // ...), where the copy's own packet does not say otherwise.
  copy->TakeOverMetadata(*this);
}

// Chooses between two ways to trim: a numbered still sequence is copied file by file without the
// plug-in, and any other media goes through the plug-in and then has its metadata carried over.
std::int32_t FileImporter::TrimToProject(const KWB::InterfaceRef<JQ::IProject>& project,
                                         const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media,
                                         const std::u16string& destination, yulmediatypes::TickTime inPoint,
                                         yulmediatypes::TickTime duration, const YW::BinaryData& settings,
                                         bool keepAudio, bool keepVideo, ProgressCallback progress,
                                         void* userData) {
  if (!project)
    yulcore::debug::ThrowInputContractViolation("(inProject != NULL)",
                                                "..\\..\\Src\\Importer\\FileImporter_CopyTrim", 328);
  // The media as the project would hold it: a master clip over it, in the
  // project's time display, and the medium that clip plays.
  const auto master = JQ::MasterClipFactory::CreateMasterClip({media}, project->GetVideoTimeDisplay());
  if (!master) return kNoFrames;
  const auto played = JQ::MasterClipUtils::GetDeprecatedMedia(master);
  if (!played) return kNoFrames;
  const KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info = played->GetMediaInfo();
  if (!info) return kNoFrames;
  const KWB::InterfaceRef<KWB::KWBUnknown> stream =
      played->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video));
  if (stream) {
    void* face = nullptr;
    // A stream without this interface isn't an error; it simply goes on to the plug-in route
    // below.
    if (stream->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &face) == 0 && face != nullptr) {
      const auto video = KWB::InterfaceRef<JQ::Deprecated::IVideoSource>::Adopt(
          static_cast<JQ::Deprecated::IVideoSource*>(face));
      if (video->IsStillSequence())
        return CopyStillRange(info->GetMediaPath(), destination, inPoint, duration, video->GetFrameRate(),
                              progress, userData);
    }
  }
  const std::int32_t result =
      TrimThroughPlugin(destination, inPoint, duration, settings, keepAudio, keepVideo, progress, userData);
  // Runs only once the trim has succeeded, because it opens the new file. A stop is a negative
  // result, so it is skipped here, and by then the file is already gone.
  if (result >= 0) FollowTrimmedCopy(destination, inPoint, settings);
  // The caller asked for the stop: the trim ends quietly, its file removed.
  return result == kStopped ? 0 : result;
}

}  // namespace QV
