/*
 * Writes a plain-text report on an AVI file and copies it into a caller's buffer. Make puts
 * together the timecodes and reel names, the track counts and interleave, a block for each video
 * track, one for each audio track, and last the texts of the INFO list. Sizes and counts come from
 * the reader's statistics, while picture and sound formats are read by byte offset from the raw
 * stream format. Compressed sound is looked up through the Audio Compression Manager.
 */
#include "DetailsText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AcmAudio.h"
#include "vfw/Acm.h"
#include "yulcore/Localizer.h"
#include "yulcore/StringUtils.h"
#include "yulcore/Utf16.h"

namespace avireader {

namespace {

// The localized text of `key` (after the plug-in's prefix), "%1" and "%2"
// filled from `arguments`.
std::string Text(const char* key, const std::vector<std::string>& arguments = {}) {
  std::string text =
      yulcore::ToUTF8(yulcore::config::Localize(std::string("$$$/Corebay/Importers/avireader/") + key));
  // The search resumes after the inserted text, so an argument that contains its own mark does not
  // loop forever.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string mark = "%" + std::to_string(i + 1);
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + arguments[i].size()))
      text.replace(at, mark.size(), arguments[i]);
  }
  return text;
}

std::string Line(const char* key, const std::vector<std::string>& arguments = {}) {
  return Text(key, arguments) + "\n";
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Lowest byte first, the order of the letters in the file: 0x34363248 gives "H264".
std::string FourCC(std::uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>((code >> (8 * i)) & 0xFF));
  return text;
}

// Copies the bytes, as a field may lie unaligned, and gives 0 for a field past the end, so a short
// format yields zeros and no failure.
template <class T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T value{};
  if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// What the Audio Compression Manager tells of compressed sound: the PCM it
// converts to, the PCM bytes of one stored block and its decoder's name.
struct AcmFacts {
  std::uint32_t rate = 0;
  std::uint32_t bits = 0;
  std::uint32_t blockBytes = 0;
  std::string name;
};

// Opens a conversion for the format, puts its questions and closes it whatever the answers. Rate,
// bits and name are set only when every question was answered.
bool AskAcm(const std::vector<std::uint8_t>& format, AcmFacts* facts) {
  vfw::WAVEFORMATEX pcm;
  vfw::HACMSTREAM stream = AcmAudio::OpenConversion(format, &pcm);
  if (stream == nullptr) return false;
  const auto blockAlign = At<std::uint16_t>(format, 12);
  vfw::HACMDRIVERID driver = nullptr;
  vfw::ACMDRIVERDETAILSW details;
  // Each call returns 0 for success. The flag 0 of acmStreamSize asks how many PCM bytes come out
  // of blockAlign stored bytes.
  const bool told = vfw::acmStreamSize(stream, blockAlign, &facts->blockBytes, 0) == 0 &&
                    vfw::acmDriverID(stream, &driver, 0) == 0 &&
                    vfw::acmDriverDetailsW(driver, &details, 0) == 0;
  vfw::acmStreamClose(stream, 0);
  if (!told) return false;
  facts->rate = pcm.nSamplesPerSec;
  facts->bits = pcm.wBitsPerSample == 16 ? 16 : 8;
  facts->name = yulcore::ToUTF8(std::u16string(details.szShortName));
  return true;
}

// An "iavs" stream holds picture and sound together, as DV does. It counts as video, and its sound
// is not counted as an audio track.
bool IsVideo(std::uint32_t type) { return type == Code("vids") || type == Code("iavs"); }

// The text of a timecode record field, up to its terminator.
std::string Field(const ImporterTimeInfoRecord& record, int offset, std::size_t size) {
  const auto* text = reinterpret_cast<const char*>(record.bytes + offset);
  return std::string(text, strnlen(text, size));
}

}  // namespace

std::string DetailsText::Make(const VfWFileReader& reader, const ChunkCatalogue& catalogue,
                              bool compressedVideo) {
  std::string text = "\n" + Line("MovieCaption=AVI File details:");
  int videoCount = 0, audioCount = 0, firstVideo = -1, firstAudio = -1;
  for (std::size_t n = 0; n < reader.StreamCount(); ++n) {
    const std::uint32_t type = reader.GetStream(static_cast<int>(n))->header.type;
    if (IsVideo(type)) {
      if (firstVideo < 0) firstVideo = static_cast<int>(n);
      ++videoCount;
    } else if (type == Code("auds")) {
      if (firstAudio < 0) firstAudio = static_cast<int>(n);
      ++audioCount;
    }
  }

  // Zeroed because GetTimeInfo leaves the fields of missing chunks alone. An empty field drops its
  // line below, so the result need not be looked at.
  ImporterTimeInfoRecord time{};
  catalogue.GetTimeInfo(&time);
  const std::pair<const char*, std::string> names[] = {
      {"OrgTime=Timecode: ", Field(time, kCvTimeInfo_Timecode, 18)},
      {"OrgReel=Reel name: ", Field(time, kCvTimeInfo_ReelName, 40)},
      {"AltTime=User Timecode: ", Field(time, kCvTimeInfo_AltTimecode, 18)},
      {"AltReel=Reel name: ", Field(time, kCvTimeInfo_AltReelName, 40)}};
  for (const auto& [key, value] : names)
    if (!value.empty()) text += Text(key) + value + "\n";

  const auto stats = [&reader](int stream) {
    StreamStats s;
    reader.GetStreamStats(stream, &s);
    return s;
  };
  // Bytes of all streams, sound included, which the average frame size below is worked out from:
  // 10000000 bytes over 100 frames is 100000.00.
  std::uint64_t total = 0;
  if (firstVideo >= 0)
    for (std::size_t n = 0; n < reader.StreamCount(); ++n) total += stats(static_cast<int>(n)).bytes;

  text += Line("Tracks=Contains %1 video track(s) and %2 audio track(s).",
               {std::to_string(videoCount), std::to_string(audioCount)});
  if (firstVideo >= 0 && firstAudio >= 0) {
    // Video entries for each audio entry: 300 against 100 prints 1 : 3.00. With no audio entries
    // the ratio is 0.00, which avoids a division by zero.
    const std::uint32_t audioEntries = stats(reader.AudioStreamNumber()).entries;
    const double ratio = audioEntries != 0
                             ? static_cast<double>(stats(reader.VideoStreamNumber()).entries) / audioEntries
                             : 0.0;
    text += Line("Interleave=Interleave: 1 : %1", {Fixed(ratio, 2)});
  }

  int number = 0;
  for (int n = std::max(firstVideo, 0); firstVideo >= 0 && n < static_cast<int>(reader.StreamCount()); ++n) {
    const StreamRecord& stream = *reader.GetStream(n);
    if (!IsVideo(stream.header.type)) continue;
    const StreamStats s = stats(n);
    text += "\n" + Line("VidTrack=Video track %1:", {std::to_string(++number)});
    double fps =
        stream.header.scale != 0 ? static_cast<double>(stream.header.rate) / stream.header.scale : 0.0;
    // A rate just under 25, such as 24.99, is shown as 25; 24 and 23.976 lie below the range and
    // stay.
    if (fps > 24.5 && fps < 25) fps = 25;
    const double average =
        stream.header.length != 0 ? static_cast<double>(total) / stream.header.length : 0.0;
    text += Line("VidBytes=Size is %1 bytes (average frame = %2 bytes)",
                 {std::to_string(s.bytes), Fixed(average, 2)});
    if (s.empty != 0) text += Line("DropsWarn=This movie appears to have DROPPED FRAMES");
    if (s.deltaFrames != 0)
      text += Line("KeysDelts=There are %1 keyframes, %2 delta frames.",
                   {std::to_string(s.keyFrames), std::to_string(s.deltaFrames)});
    else
      text += Line("Keys=There are %1 keyframes.", {std::to_string(s.keyFrames)});
    if (s.empty != 0) text += Line("Drops=There are %1 empty frames.", {std::to_string(s.empty)});
    text += Line("VidFps=Frame rate is %1 fps", {yulcore::ToUTF8(yulcore::utility::NumberToString(fps, 2))});
    const bool interleaved = stream.header.type == Code("iavs");
    std::int32_t width = At<std::int32_t>(stream.format, 4), height = At<std::int32_t>(stream.format, 8);
    // An interleaved stream's format does not start with a bitmap header, so the height comes from
    // the size of its first chunk: 120000 bytes is a 480-line DV frame. Any other size is shown as
    // 576 lines, as is a stream other than the reader's video stream, where the size stays 0.
    if (interleaved) {
      std::uint64_t offset = 0;
      std::uint32_t size = 0, flags = 0;
      if (n == reader.VideoStreamNumber()) reader.GetVideoChunk(0, &offset, &size, &flags);
      width = 720;
      height = size == 120000 ? 480 : 576;
    }
    text += Line("FrameSize=Frame size is %1 x %2", {std::to_string(width), std::to_string(height)});
    const auto bits = At<std::uint16_t>(stream.format, 14);
    const auto compression = At<std::uint32_t>(stream.format, 16);
    if (compressedVideo) {
      text += Line("Depth=Depth is %1 bits.", {std::to_string(bits)});
      if (compression != 0)
        text +=
            Line("Compress=Compressor: '%1'", {compression == 1 ? Text("RLE=RLE ") : FourCC(compression)});
      else
        text += Line("NoCompress=Compressor: none.");
    } else {
      // A picture of 576 lines is the tallest that counts as standard definition. YUY2 and YUY3 do
      // not use this; their code alone picks the standard.
      const bool sd = height < 577;
      const std::string sdOrHd = sd ? Text("601=CCIR 601") : Text("709=REC. 709");
      if (compression == Code("v210"))
        text += Line("VideoFormat=Video format is %1 %2", {Text("V210=YUV 422 10-bit"), sdOrHd});
      else if (compression == Code("YUY2") || compression == Code("YUY3"))
        text += Line("VideoFormat=Video format is %1 %2",
                     {Text("YUV422_8u=YUV 422 8-bit"),
                      compression == Code("YUY3") ? Text("709=REC. 709") : Text("601=CCIR 601")});
      else if (compression == Code("UYVY") || compression == Code("uyvy"))
        text += Line("VideoFormat=Video format is %1 %2", {Text("UYVY422_8u=UYVY 422 8-bit"), sdOrHd});
      else if (compression == Code("zqul"))
        text += Line("VideoFormat=Video format is %1 %2", {Text("Quoravel=Quoravel Wavelet"), ""});
      else
        text += Line("Depth=Depth is %1 bits.", {std::to_string(interleaved ? 24 : bits)});
    }
  }

  number = 0;
  for (int n = std::max(firstAudio, 0); firstAudio >= 0 && n < static_cast<int>(reader.StreamCount()); ++n) {
    const StreamRecord& stream = *reader.GetStream(n);
    if (stream.header.type != Code("auds")) continue;
    const StreamStats s = stats(n);
    text += "\n" + Line("AudTrack=Audio track %1:", {std::to_string(++number)});
    const auto tag = At<std::uint16_t>(stream.format, 0);
    auto rate = At<std::uint32_t>(stream.format, 4);
    const auto stored = At<std::uint16_t>(stream.format, 14);
    std::uint32_t bits = stored;
    // Float sound (tag 3) is shown as 32 bits whatever the format stores. Tag 0xFFFE, the
    // extensible format, counts as uncompressed and keeps the stored number.
    if (tag == 1 || tag == 3) bits = tag == 3 ? 32 : stored == 16 ? 16 : 8;
    const bool compressed = tag != 1 && tag != 3 && tag != 0xFFFE;
    // Stands when no conversion could be opened or asked; rate and bits are then the file's own.
    std::string compressor = Text("AudNotFound=Unknown (ID = %1)", {std::to_string(tag)});
    double ratio = 1.0;
    AcmFacts acm;
    if (compressed && AskAcm(stream.format, &acm)) {
      rate = acm.rate;
      bits = acm.bits;
      compressor = acm.name;
      const std::uint16_t align = At<std::uint16_t>(stream.format, 12);
      // The PCM bytes of the whole stream: its stored bytes over the block size, times the PCM
      // bytes of a block. Start 0, align 1024, length 100 and 4096 PCM bytes a block make 409600,
      // and over 102400 stored bytes the ratio is 4.00.
      const double uncompressed = align == 0 ? 0.0
                                             : (static_cast<double>(stream.header.start) +
                                                static_cast<double>(align) * stream.header.length) *
                                                   acm.blockBytes / align;
      if (s.bytes > 0) ratio = uncompressed / static_cast<double>(s.bytes);
    }
    text += Line("AudBytes=Size is %1 bytes", {std::to_string(s.bytes)});
    text += Line("AudRate=Rate is %1 samples/sec", {std::to_string(rate)});
    text += Line("AudSampSize=Sample size is %1 bits", {std::to_string(bits)});
    if (compressed) {
      text += Line("AudCompName=Compatible compressor: %1", {compressor});
      // Exactly 1.0 is also the value when no ratio was worked out, so the line is left out then.
      if (ratio != 1.0) text += Line("AudCompRatio=Compression ratio is %1:1", {Fixed(ratio, 2)});
    }
  }

  bool first = true;
  for (const CatalogueEntry& e : catalogue.Entries()) {
    if (e.parentType != Code("INFO") || e.id == 0 || e.id == Code("LIST")) continue;
    // The size word comes from the file, so the buffer is capped before it is allocated.
    std::vector<std::uint8_t> data(std::min<std::uint32_t>(e.size, kMostCharacters));
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    // An empty chunk skips the read and still adds a line break. A failed read adds nothing, and
    // the heading waits for the first chunk that gets past here.
    if (!data.empty() && !catalogue.ReadEntryData(e, data.data(), &size)) continue;
    if (first) text += "\n" + Text("MoreInfo=Additional information:^n");
    first = false;
    // By now size is the count of bytes read; the text ends there or at an earlier terminator.
    const auto end = std::find(data.begin(), data.begin() + size, std::uint8_t{0});
    text.append(data.begin(), end);
    text += "\n";
  }

  if (text.size() > kMostCharacters) {
    text.resize(kCutTo);
    text += "\n";
  }
  return text;
}

// Keeps at most size - 1 characters and then terminates: "Hello" in a buffer of 5 becomes "Hell".
// A null buffer or a size below 1 writes nothing.
void DetailsText::CopyOut(const std::string& text, char* buffer, std::int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  const std::size_t kept = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), kept);
  buffer[kept] = '\0';
}

}  // namespace avireader
