/*
 * Builds the text lines that describe an imported file and reads a plug-in's list of data rates.
 * GetAnalysisLines asks the plug-in for its own text, has AppendPropertiesText and
 * AppendMediaPropertiesText write the general lines, and puts the plug-in's text after them. Both
 * plug-in queries may call the same selector twice, the second time with a buffer of the size the
 * plug-in named, held to a cap. GetAnalysisLines holds FirstLock() while AppendMediaPropertiesText
 * takes it again, so that lock has to allow re-entry by its own thread.
 */
#include <algorithm>
#include <cstring>

#include "AudioImporterStream.h"
#include "Hookwell/Conversions.h"
#include "Importer/Importer.h"
#include "ImporterInstanceLink.h"
#include "ImporterSDK.h"
#include "KWBFoundation/DiskUtils.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/StringUtils.h"
#include "KWBFoundation/Timecode.h"
#include "Tapewell/AudioTypes.h"
#include "VideoImporterStream.h"
#include "yulcore/Localizer.h"
#include "yulcore/StringUtils.h"

namespace QV {
namespace {

constexpr std::int32_t kNoTimeBase = static_cast<std::int32_t>(0xA0070069u);

// Joins key and English text into one literal at compile time, so both arguments have to be string
// literals: KEY("AnlyAudioMono", "Mono") ends in "AnlyAudioMono=Mono".
#define KEY(name, text) "$$$/Corebay/Velmire/Importer/" name "=" text

std::u16string Text(std::string_view key) { return yulcore::config::Localize(key); }

// `marker` replaced at its first occurrence by `value`; appended when the
// text has none.
std::u16string Fill(std::u16string text, std::u16string_view marker, const std::u16string& value) {
  // "Image Size: ^0 x ^1" filled with 1920 for ^0 becomes "Image Size: 1920 x ^1". A following
  // Fill searches the inserted value too, so a value must not contain a marker that is still to be
  // filled.
  const std::size_t at = text.find(marker);
  if (at == std::u16string::npos) return text + value;
  return text.replace(at, marker.size(), value);
}

std::u16string Decimal(std::int64_t value) { return yulcore::utility::NumberToString(value); }

std::u16string SampleTypeText(std::int32_t type) {
  // Several codes share one text, such as 3 and 11 for 16 bit. An unknown code gives "other" and
  // is not an error.
  switch (type) {
    case 1:
    case 2:
      return Text(KEY("AnlyAudio8Bit", "8 bit"));
    case 3:
    case 11:
      return Text(KEY("AnlyAudio16Bit", "16 bit"));
    case 4:
    case 12:
      return Text(KEY("AnlyAudio24Bit", "24 bit"));
    case 5:
    case 13:
      return Text(KEY("AnlyAudio32Bit", "32 bit"));
    case 6:
    case 14:
      return Text(KEY("AnlyAudio32BitFloat", "32 bit floating point"));
    case 7:
      return Text(KEY("AnlyAudioCompressed", "compressed"));
    case 8:
      return Text(KEY("AnlyAudioPacked", "packed"));
    default:
      return Text(KEY("AnlyAudioOther", "other"));
  }
}

// The plug-in's text: lines cut at "\n" up to the first zero byte or the
// buffer's end, carriage returns at their ends dropped, other control bytes
// made blanks.
void AppendPluginLines(const std::vector<char>& buffer, std::vector<std::u16string>& lines) {
  // A buffer the plug-in left zeroed adds no line at all, not even an empty one.
  if (buffer.empty() || buffer[0] == 0) return;
  // When there is no zero byte, find returns the buffer's end, so a completely filled buffer is
  // read in full and not beyond.
  const std::size_t end = std::find(buffer.begin(), buffer.end(), '\0') - buffer.begin();
  std::size_t start = 0;
  // For "a\nb" the end is 3: the first pass takes "a" and moves start to 2, the second takes "b"
  // and moves start to 4, which ends the loop. An empty line between two others is kept.
  while (start <= end) {
    std::size_t stop = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                                 buffer.begin() + static_cast<std::ptrdiff_t>(end), '\n') -
                       buffer.begin();
    std::string line(buffer.data() + start, stop - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // The cast matters where char is signed: bytes from 128 up would otherwise be negative, count
    // as below 32 and be blanked, which would destroy non-ASCII text.
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    // For "a\n" the end is 2, and after "a" start is 2 as well, so the loop stops here and adds no
    // empty last line.
    if (stop == end && start == end) break;  // nothing after the last "\n"
    lines.push_back(KWB::MakeString(line));
    start = stop + 1;
  }
}

}  // namespace

std::u16string GetAudioChannelTypeString(std::uint32_t channels) {
  if (channels == 1) return Text(KEY("AnlyAudioMono", "Mono"));
  if (channels == 2) return Text(KEY("AnlyAudioStereo", "Stereo"));
  // Counts other than 1 and 2 are written as a number: 6 gives "6 channels" and 0 gives "0
  // channels".
  return Decimal(channels) + Text(KEY("AnlyAudioNChannel", " channels"));
}

void Importer::AppendPropertiesText(std::int32_t fileIndex, const yulmediatypes::FrameRate& projectAudioRate,
                                    std::vector<std::u16string>& lines, bool showInterpretedAspect,
                                    const yulmediatypes::PixelAspectRatio& interpretedAspect,
                                    std::int32_t videoTimeDisplay, std::int32_t audioTimeDisplay,
                                    bool hasPulldown) {
  // Supplies the path of the file at fileIndex; the called method takes the path separately, so
  // text can also be built for another path.
  AppendMediaPropertiesText(fileIndex, projectAudioRate, lines, showInterpretedAspect, interpretedAspect,
                            GetFilePath(fileIndex), videoTimeDisplay, audioTimeDisplay, hasPulldown);
}

void Importer::AppendMediaPropertiesText(std::int32_t fileIndex,
                                         const yulmediatypes::FrameRate& projectAudioRate,
                                         std::vector<std::u16string>& lines, bool showInterpretedAspect,
                                         const yulmediatypes::PixelAspectRatio& interpretedAspect,
                                         const std::u16string& path, std::int32_t videoTimeDisplay,
                                         std::int32_t audioTimeDisplay, bool hasPulldown) {
  KWB::CriticalSection::Lock lock(FirstLock());
  // An index that stays -1 means the file has no stream of that kind, and the matching lines are
  // left out.
  std::int32_t audioIndex = -1, videoIndex = -1;
  GetStreamIndices(fileIndex, &audioIndex, &videoIndex);
  const auto video = videoIndex >= 0 ? GetVideoStream(videoIndex) : KWB::InterfaceRef<VideoImporterStream>();
  const auto audio = audioIndex >= 0 ? GetAudioStream(audioIndex) : KWB::InterfaceRef<AudioImporterStream>();
  // A missing stream is fine, but an index that leads to no stream object is an error and stops
  // before the list is touched.
  if ((videoIndex >= 0 && !video) || (audioIndex >= 0 && !audio)) throw KWB::NullInterfaceException();

  // The list is emptied here despite the method's name, so lines that should survive have to be
  // added after this call.
  lines.clear();
  lines.push_back(Fill(Text(KEY("AnlyFilePath", "File Path: ^0")), u"^0",
                       KWB::PathUtils::GetDisplayStringFromPath(path)));
  // The type line is based on instance 0, whichever fileIndex was asked for.
  const KWB::InterfaceRef<ImporterInstanceLink> first = GetInstance(0);
  if (ImporterModule* module = first->GetModule()) {
    std::vector<FileDesc> formats;
    module->GetSupportedFileTypes(&formats);
    for (const FileDesc& format : formats) {
      // The file type is signed in FileDesc; the cast makes values with the top bit set compare
      // equal to the unsigned type of the instance.
      if (static_cast<std::uint32_t>(format.fileType) != first->GetFileType()) continue;
      std::u16string name = format.displayName;
      // Cuts off a bracketed part: "Movie (*.mov)" becomes "Movie " with its blank. A name that
      // begins with the bracket is kept whole, as cutting would leave nothing.
      const std::size_t open = name.find(u'(');
      if (open != std::u16string::npos && open != 0) name.resize(open);
      lines.push_back(Text(KEY("AnlyFileType", "Type: ")) + name);
    }
  }
  // A size of 0 also stands for "not known": a failed query resets it, and the data-rate line
  // further down is then skipped.
  std::int64_t size = 0;
  if (KWB::File::SizeOnDisk(path, &size) >= 0 && size >= 0)
    lines.push_back(Text(KEY("AnlyFileSize", "File Size: ")) +
                    KWB::DiskUtils::MakeDiskSpaceString(static_cast<std::uint64_t>(size)));
  else
    size = 0;

  if (video) {
    const JQ::FrameRect bounds = video->GetFrameBounds();
    std::u16string line =
        Fill(Text(KEY("AnlyVideoBounds", "Image Size: ^0 x ^1")), u"^0", Decimal(bounds.right - bounds.left));
    lines.push_back(Fill(std::move(line), u"^1", Decimal(bounds.bottom - bounds.top)));
    lines.push_back(Fill(Text(KEY("AnlyDepth", "Pixel Depth: ^0")), u"^0", Decimal(GetPixelDepth())));
    const yulmediatypes::FrameRate rate = video->GetFrameRate();
    // A zero rate means the video has no frame rate to show, so the line is left out.
    if (rate != yulmediatypes::kFrameRate_Zero) {
      // This rate gets three decimals because two would show it rounded as 23.98.
      std::u16string rateLine = rate == yulmediatypes::kFrameRate_23976
                                    ? Fill(Text(KEY("Anly24PFrameRate", "Frame Rate: ^0")), u"^0",
                                           yulcore::utility::NumberToString(rate.GetFramesPerSecond(), 3))
                                    : Fill(Text(KEY("AnlyFrameRate", "Frame Rate: ^0")), u"^0",
                                           yulcore::utility::NumberToString(rate.GetFramesPerSecond(), 2));
      if (hasPulldown) rateLine += Text(KEY("AnlyHasPulldown", " (24p)"));
      lines.push_back(std::move(rateLine));
    }
  }
  if (audio) {
    const std::u16string channels =
        GetAudioChannelTypeString(YW::ChannelCountOf(static_cast<std::uint32_t>(audio->GetChannelType())));
    // Both format lines share this layout and the source's channel text. The rate is cut to whole
    // hertz, so 44100.9 would show as 44100.
    const auto formatLine = [&](std::string_view key, double rate, const std::u16string& type) {
      std::u16string line = Fill(Text(key), u"^0", Decimal(static_cast<std::int64_t>(rate)));
      line = Fill(std::move(line), u"^1", type);
      return Fill(std::move(line), u"^2", channels);
    };
    lines.push_back(formatLine(
        KEY("SourceAudioFormat_AudioRate-SampleType-ChannelType", "Source Audio Format: ^0 Hz - ^1 - ^2"),
        audio->GetSampleRate().GetFramesPerSecond(), SampleTypeText(audio->GetSampleType())));
    // Only the rate comes from the project; the sample type is fixed to 32 bit floating point and
    // the channels are those of the source.
    lines.push_back(formatLine(
        KEY("ProjectAudioFormat_AudioRate-SampleType-ChannelType", "Project Audio Format: ^0 Hz - ^1 - ^2"),
        projectAudioRate.GetFramesPerSecond(), Text(KEY("AnlyAudio32BitFloat", "32 bit floating point"))));
  }

  std::int64_t frames = 0;
  double seconds = 0;
  bool still = false;
  bool timed = false;
  // Video is the preferred clock, and audio is used only when there is no video with a frame rate.
  // Testing for the zero rate first also keeps the divisions below from dividing by zero.
  if (video && video->GetFrameRate() != yulmediatypes::kFrameRate_Zero) {
    frames = yulmediatypes::ToFrame64(video->GetDuration(), video->GetFrameRate());
    seconds = static_cast<double>(frames) / video->GetFrameRate().GetFramesPerSecond();
    timed = true;
  } else if (audio && audio->GetSampleRate() != yulmediatypes::kFrameRate_Zero) {
    frames = yulmediatypes::ToFrame64(audio->GetDuration(), audio->GetSampleRate());
    seconds = static_cast<double>(frames) / audio->GetSampleRate().GetFramesPerSecond();
    timed = true;
  }
  if (timed) {
    // A length of zero frames gets no duration line, and its zero seconds also rule out the
    // data-rate line.
    if (frames != 0) {
      if (video) {
        // State 1 is a still picture: it gets neither a duration nor an average data rate.
        still = video->GetSourceState() == 1;
        if (!still)
          lines.push_back(Text(KEY("AnlyDuration", "Total Duration: ")) +
                          KWB::Timecode(frames * video->GetFrameRate().GetTicksPerFrame(),
                                        video->GetFrameRate(), videoTimeDisplay)
                              .GetString());
      } else {
        // Without video the duration is shown in the audio stream's own rate and with the audio
        // time display.
        lines.push_back(
            Text(KEY("AnlyDuration", "Total Duration: ")) +
            KWB::Timecode(audio->GetDuration(), audio->GetSampleRate(), audioTimeDisplay).GetString());
      }
    }
    // Needs a known size and a positive length. A file of 5,000,000 bytes with 240 frames at 24
    // per second lasts 10 seconds and gives 500,000 bytes per second.
    if (size != 0 && !still && seconds > 0)
      lines.push_back(Fill(Text(KEY("AnlyDataRate", "Average Data Rate: ^0 / second")), u"^0",
                           KWB::DiskUtils::MakeDiskSpaceString(
                               static_cast<std::uint64_t>(static_cast<double>(size) / seconds))));
  }
  if (video) {
    std::u16string line =
        Text(KEY("AnlyAspect", "Pixel Aspect Ratio: ")) + video->GetPixelAspectRatio().GetDisplayString();
    // The interpreted ratio is added in brackets behind the file's own, so both can be compared on
    // one line.
    if (showInterpretedAspect) line += u" (" + interpretedAspect.GetDisplayString() + u")";
    lines.push_back(std::move(line));
  }
}

std::int32_t Importer::GetAnalysisLines(const YW::BinaryData&, std::int32_t fileIndex,
                                        const yulmediatypes::FrameRate& projectAudioRate,
                                        std::vector<std::u16string>& lines, bool showInterpretedAspect,
                                        const yulmediatypes::PixelAspectRatio& interpretedAspect,
                                        std::int32_t videoTimeDisplay, std::int32_t audioTimeDisplay,
                                        bool hasPulldown) {
  KWB::CriticalSection::Lock lock(FirstLock());
  // Cleared before anything can fail, so an early error return does not leave lines of an earlier
  // file.
  lines.clear();
  const KWB::InterfaceRef<ImporterInstanceLink> instance = GetInstance(fileIndex);
  if (!instance) throw KWB::NullInterfaceException();
  // Lives until the method returns, so both selector calls run inside it; if it reports a failure,
  // the plug-in is not called.
  const UnquietScope period(*instance);
  if (period.Result() < 0) return period.Result();

  // Filled with zeros so that a plug-in which writes nothing leaves an empty text.
  std::vector<char> buffer(kAnalysisTextBytes, 0);
  ImporterAnalysisRecord record{};
  record.privatedata = instance->GetInstanceData();
  record.timeDisplay = TimeDisplayToSDKTimeFormat(videoTimeDisplay == 999 ? 109 : videoTimeDisplay);
  record.textSize = static_cast<std::int32_t>(buffer.size());
  record.text = buffer.data();
  const auto selector = static_cast<std::int32_t>(ImportSelector::GetAnalysisText);
  std::int32_t result = instance->CallSelector(selector, reinterpret_cast<std::intptr_t>(&record));
  // textSize goes both ways: it offers the buffer's size and comes back with the size the plug-in
  // wants. An unchanged size means the first text is used; any other positive size, even a smaller
  // one, leads to the second call.
  if (result >= 0 && record.textSize != static_cast<std::int32_t>(buffer.size()) && record.textSize > 0) {
    // A larger text gets one more call, its buffer never over the cap.
    buffer.assign(std::min<std::size_t>(static_cast<std::size_t>(record.textSize), kMaxAnalysisText), 0);
    // Size and pointer are both set again because assign may have moved the buffer, and the size
    // may have been cut to the cap.
    record.textSize = static_cast<std::int32_t>(buffer.size());
    record.text = buffer.data();
    result = instance->CallSelector(selector, reinterpret_cast<std::intptr_t>(&record));
  }
  // Has to come before the plug-in's lines are added, since it clears the list.
  AppendPropertiesText(fileIndex, projectAudioRate, lines, showInterpretedAspect, interpretedAspect,
                       videoTimeDisplay, audioTimeDisplay, hasPulldown);
  // A failed plug-in call costs only its own text; the general lines are still delivered, and the
  // return value below is the same either way.
  if (result >= 0) AppendPluginLines(buffer, lines);
  return ImporterResult::kSuccessNothingDone;
}

bool Importer::CanGetDataRateList() {
  KWB::CriticalSection::Lock lock(FirstLock());
  // The video stream is required because GetDataRateList expresses its samples in video frames and
  // throws without one.
  return HasDataRateAnalysis() && GetStreamCount(YW::kMediaType_Video) > 0;
}

std::int32_t Importer::GetDataRateList(const YW::BinaryData&, std::int32_t fileIndex,
                                       std::vector<JQ::Deprecated::DataRateSample>& samples,
                                       std::int32_t* value) {
  KWB::CriticalSection::Lock lock(FirstLock());
  std::int32_t audioIndex = -1, videoIndex = -1;
  GetStreamIndices(fileIndex, &audioIndex, &videoIndex);
  const auto video = videoIndex >= 0 ? GetVideoStream(videoIndex) : KWB::InterfaceRef<VideoImporterStream>();
  const KWB::InterfaceRef<ImporterInstanceLink> instance = GetInstance(fileIndex);
  if (!video || !instance) throw KWB::NullInterfaceException();
  *value = 0;
  const UnquietScope period(*instance);
  if (period.Result() < 0) return period.Result();

  // The zeroed record offers no buffer, so the first call serves to learn how many bytes the list
  // needs.
  ImporterAnalysisRecord record{};
  record.privatedata = instance->GetInstanceData();
  const auto selector = static_cast<std::int32_t>(ImportSelector::GetDataRateAnalysis);
  std::int32_t result = instance->CallSelector(selector, reinterpret_cast<std::intptr_t>(&record));
  // Also the way out when the plug-in has no list: *value is 0 and samples is left as it was.
  if (result < 0 || record.rateBytes <= 0) return result;
  std::vector<std::uint8_t> buffer(
      std::min<std::size_t>(static_cast<std::size_t>(record.rateBytes), kMaxDataRateList));
  record.rates = buffer.data();
  // Tells the plug-in the room really available, which is less than it asked for when the cap
  // applied.
  record.rateBytes = static_cast<std::int32_t>(buffer.size());
  result = instance->CallSelector(selector, reinterpret_cast<std::intptr_t>(&record));
  if (result < 0) return result;
  *value = record.reserved;
  const std::int32_t unitsPerFrame = video->GetTimeBaseSampleSize();
  // unitsPerFrame divides below, so zero or a negative value has to be turned away first.
  if (unitsPerFrame <= 0) return kNoTimeBase;
  // Whole samples within the buffer only, whatever count the plug-in names.
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(record.rateBytes, 0)), buffer.size()) / 8;
  const std::int64_t ticksPerFrame = video->GetFrameRate().GetTicksPerFrame();
  // Running start of the next sample, in the stream's time base units and not in frames or ticks.
  std::int64_t units = 0;
  samples.clear();
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t first, second;
    // Copied byte by byte because the buffer holds plain bytes, and reading them through a 32-bit
    // pointer would break the aliasing rules.
    std::memcpy(&first, buffer.data() + 8 * i, 4);
    std::memcpy(&second, buffer.data() + 8 * i + 4, 4);
    // The first word holds two things: the low 31 bits are the duration and the top bit is a flag.
    // 0x80000003 means duration 3 with the flag set.
    const std::int64_t duration = first & 0x7FFFFFFFu;
    // Dividing before multiplying rounds down to whole frames: with 100 units per frame, a start
    // of 250 units becomes frame 2 and is then turned into ticks.
    samples.push_back({units / unitsPerFrame * ticksPerFrame, duration / unitsPerFrame * ticksPerFrame,
                       second, (first & 0x80000000u) != 0});
    // The sum stays in undivided units so rounding does not build up. At 100 units per frame, two
    // samples of 150 each show a duration of 1 frame, yet the third sample starts correctly at
    // frame 3.
    units += duration;
  }
  return result;
}

}  // namespace QV
