// The replay importer: a classic importer plug-in for the playback tests that
// reads DV in AVI (types 1 and 2) and HDV transport streams through
// libavformat, and WAV files for the import library's self test. DV frames go to the host as stored ('dvn2' /
// 'dvp2'), MPEG-2 pictures decoded into 4:2:0 planes ('yv12'), sound as float at any position. It reads sound
// natively, so the host never conforms it. Tests of the host's pixel formats may have an MPEG-2 clip offer
// others, in their order, through KELVRA_REPLAY_PIXEL_FORMATS ("uyvy", "bgra" and "yv12", comma-separated):
// its 4:2:0 pictures are then converted to each. KELVRA_REPLAY_SOUND (below) makes its sound unreadable.
// Built with REPLAY_CONFORMED_SOUND it is a second module that leaves its sound to the host to conform
// (ImpAvoidAudioConform cleared) and opens DV in AVI named ".rca".
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Importer/ImporterStreamRecords.h"
#include "ImporterSDK.h"
#include "ReplayClip.h"

#ifdef REPLAY_CONFORMED_SOUND
// This build registers under its own code and name, distinct from those of the other build below.
CV_RESOURCE(replayImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, 'K', 'v', 'R', 'c');
CV_PIPL_RESOURCE(replayPiPL, CV_IMPT_TYPE, 1, "Replay Conformed Importer", "Replay Conformed Importer",
                 "Test", CV_IMPORT_ENTRY_NAME);
#else
CV_RESOURCE(replayImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, 'K', 'v', 'R', 'p');
CV_PIPL_RESOURCE(replayPiPL, CV_IMPT_TYPE, 1, "Replay Importer", "Replay Importer", "Test",
                 CV_IMPORT_ENTRY_NAME);
#endif

namespace {

using replay::ReplayClip;

// Letter case counts: 'uyvy' and 'UYVY' are different codes, which is why GetFrame maps one to the
// other.
constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
constexpr std::uint32_t kYV12 = FourCC('y', 'v', '1', '2');
// What the host names the same 4:2:0 layout when it asks for frames.
constexpr std::uint32_t kI420 = FourCC('I', '4', '2', '0');
constexpr std::uint32_t kUYVY = FourCC('u', 'y', 'v', 'y');
constexpr std::uint32_t kBGRA = FourCC('b', 'g', 'r', 'a');

// The codes an MPEG-2 clip offers, in order.
std::vector<std::uint32_t> OfferedFormats() {
  // The variable is read afresh on each call. "uyvy,bgra" yields two codes in that order; an unset
  // or empty variable yields 'yv12' alone.
  const char* named = std::getenv("KELVRA_REPLAY_PIXEL_FORMATS");
  if (named == nullptr || *named == 0) return {kYV12};
  std::vector<std::uint32_t> codes;
  // Takes four characters at a time and goes on only past a comma directly after them. The length
  // test keeps p[0] to p[3] inside the string, and p[4] is then at worst the terminator. Blanks
  // are not skipped, and fewer than four characters add no code.
  for (const char* p = named; std::strlen(p) >= 4; p += 4) {
    codes.push_back(FourCC(p[0], p[1], p[2], p[3]));
    if (p[4] != ',') break;
    ++p;
  }
  return codes;
}

// Adding 0.5 makes the cast round to nearest, so 127.6 becomes 128. The clamp must come before the
// cast, because converting a double outside the byte's range is undefined.
std::uint8_t Clamp(double value) { return static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); }

// One 4:2:0 picture (tight planes) as packed 4:2:2 words or as BGRA
// (Rec. 601 studio range to full-range RGB), rows `rowBytes` apart.
void ConvertPicture(const std::vector<std::uint8_t>& planes, int width, int height, std::uint32_t code,
                    std::uint8_t* out, std::int32_t rowBytes) {
  // These sizes and the plane offsets below must match what ReplayClip::CopyPicture writes when
  // rowBytes equals the width: luma, then U, then V, without gaps.
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const std::uint8_t* lumaPlane = planes.data();
  const std::uint8_t* cbPlane = lumaPlane + static_cast<std::size_t>(width) * height;
  const std::uint8_t* crPlane = cbPlane + static_cast<std::size_t>(chromaWidth) * chromaHeight;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * rowBytes;
    const std::uint8_t* luma = lumaPlane + static_cast<std::ptrdiff_t>(y) * width;
    // Two picture lines share one chroma row, and two neighbouring pixels one chroma sample;
    // values are repeated, not interpolated.
    const std::uint8_t* cb = cbPlane + static_cast<std::ptrdiff_t>(y / 2) * chromaWidth;
    const std::uint8_t* cr = crPlane + static_cast<std::ptrdiff_t>(y / 2) * chromaWidth;
    for (int x = 0; x < width; ++x) {
      if (code == kUYVY) {
        // Even pixels carry U and odd ones V, so pixels 0 and 1 fill four bytes as U0 Y0 V0 Y1.
        row[2 * x] = (x % 2 == 0) ? cb[x / 2] : cr[x / 2];
        row[2 * x + 1] = luma[x];
      } else {
        // Any code other than kUYVY ends up here; GetFrame passes only the two packed ones. Luma
        // 16 gives 0 and 235 gives 1.164 * 219 = 254.9, stored as 255; chroma of 128 adds nothing,
        // leaving grey.
        const double l = 1.164 * (luma[x] - 16), u = cb[x / 2] - 128.0, v = cr[x / 2] - 128.0;
        row[4 * x] = Clamp(l + 2.017 * u);
        row[4 * x + 1] = Clamp(l - 0.392 * u - 0.813 * v);
        row[4 * x + 2] = Clamp(l + 1.596 * v);
        row[4 * x + 3] = 255;
      }
    }
  }
}

// One file type offered to the host. The byte count is kept because the extension list has zeros
// inside it, where strlen would stop.
struct Format {
  std::uint32_t fileType;
  const char* name;
  const char* extensions;  // zero-separated
  std::size_t extensionBytes;
};
#ifdef REPLAY_CONFORMED_SOUND
constexpr char kConformedExtensions[] = "rca\0";
// The position in this table is the index GetIndFormat answers to.
const Format kFormats[] = {
    {FourCC('K', 'v', 'R', 'C'), "Replay DV in AVI, sound conformed", kConformedExtensions,
     sizeof kConformedExtensions},
};
#else
constexpr char kAviExtensions[] = "avi\0";
// The explicit last zero and the literal's own terminator end the list with two zeros: 4 + 5 + 3 +
// 1 = 13 bytes, all of which are copied to the host.
constexpr char kTsExtensions[] = "m2t\0m2ts\0ts\0";
constexpr char kWavExtensions[] = "wav\0";
const Format kFormats[] = {
    {FourCC('K', 'v', 'R', 'A'), "Replay DV in AVI", kAviExtensions, sizeof kAviExtensions},
    {FourCC('K', 'v', 'R', 'T'), "Replay HDV transport stream", kTsExtensions, sizeof kTsExtensions},
    {FourCC('K', 'v', 'R', 'W'), "Replay WAV", kWavExtensions, sizeof kWavExtensions},
};
#endif

// Open clips by the file reference handed to the host.
std::mutex clipsLock;
// The reference is the index in this vector. Closing a clip sets its slot to null instead of
// erasing it, so the references of other clips stay valid and no number is used twice.
std::vector<ReplayClip*> clips;

// Null for a reference that is out of range or already closed. The lock covers only the lookup;
// the returned clip lasts until CloseFile deletes it.
ReplayClip* ClipOfReference(std::int32_t reference) {
  std::lock_guard<std::mutex> hold(clipsLock);
  if (reference < 0 || static_cast<std::size_t>(reference) >= clips.size()) return nullptr;
  return clips[static_cast<std::size_t>(reference)];
}

// Converts the host's UTF-16 path to the UTF-8 that ReplayClip::Open takes. Null gives an empty
// string.
std::string ToUTF8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char16_t* p = text; *p != 0; ++p) {
    const char32_t c = *p;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      // Joins the pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600, written as F0 9F 98 80.
      const char32_t full = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(*++p) - 0xDC00);
      out.push_back(static_cast<char>(0xF0 | (full >> 18)));
      out.push_back(static_cast<char>(0x80 | ((full >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((full >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (full & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Copies bytes in native order, so the offset need not be aligned for a 32-bit store.
void Put32(unsigned char* record, std::size_t offset, std::uint32_t value) {
  std::memcpy(record + offset, &value, 4);
}

// The picture's half of the file information.
void GetVideoInfo(unsigned char* record, ReplayClip* clip);

// Writes single fields at their offsets and leaves the rest of the record as the host passed it; a
// clip without pictures or sound has only its flag cleared for that part.
std::int32_t GetInfo(unsigned char* record, ReplayClip* clip) {
  record[kFileInfo_HasVideo] = clip->HasVideo() ? 1 : 0;
  record[kFileInfo_HasAudio] = clip->Channels() > 0 ? 1 : 0;
  if (clip->HasVideo()) GetVideoInfo(record, clip);
  if (clip->Channels() > 0) {
    Put32(record, kFileInfo_Channels, static_cast<std::uint32_t>(clip->Channels()));
    // KELVRA_REPLAY_SOUND=unreadable: sound that must be conformed before it
    // plays, at a rate of 0, which nothing can conform.
    const char* sound = std::getenv("KELVRA_REPLAY_SOUND");
    // Only the exact word switches this on; any other value leaves the sound as it is.
    const bool unreadable = sound != nullptr && std::strcmp(sound, "unreadable") == 0;
    const float rate = unreadable ? 0.0f : static_cast<float>(clip->SampleRate());
    std::memcpy(record + kFileInfo_AudioRate, &rate, 4);
    if (unreadable) Put32(record, kFileInfo_AudioFlags, 1);
    Put32(record, kFileInfo_SampleType, 6);  // 32-bit float
    const std::int64_t frames = clip->SampleFrames();
    std::memcpy(record + kFileInfo_SampleCount, &frames, 8);
  }
  void* data = clip;
  // Stores the clip's address itself. GetIndPixelFormat, GetFrame and ImportAudio take their clip
  // from the privateData of their own records instead of looking up a file reference.
  std::memcpy(record + kFileInfo_PrivateData, &data, sizeof data);
  const char16_t dv[] = u"replayed DV clip";
  const char16_t hdv[] = u"replayed HDV clip";
  const char16_t sound[] = u"replayed sound";
  // The sizeof of each array includes its terminating zero, so the description is ended by the
  // copy.
  if (!clip->HasVideo())
    std::memcpy(record + kFileInfo_Description, sound, sizeof sound);
  else if (clip->IsDV())
    std::memcpy(record + kFileInfo_Description, dv, sizeof dv);
  else
    std::memcpy(record + kFileInfo_Description, hdv, sizeof hdv);
  return 0;
}

void GetVideoInfo(unsigned char* record, ReplayClip* clip) {
  Put32(record, kFileInfo_Width, static_cast<std::uint32_t>(clip->Width()));
  Put32(record, kFileInfo_Height, static_cast<std::uint32_t>(clip->Height()));
  const std::uint16_t depth = 24;
  std::memcpy(record + kFileInfo_PixelDepth, &depth, 2);
  // This stays the clip's own format even when KELVRA_REPLAY_PIXEL_FORMATS makes GetIndPixelFormat
  // offer others.
  Put32(record, kFileInfo_Subtype, clip->PixelFormat());
  record[kFileInfo_FieldType] = static_cast<unsigned char>(clip->FieldType());
  record[kFileInfo_AlphaType] = kCvAlphaType_None;
  Put32(record, kFileInfo_AspectNum, static_cast<std::uint32_t>(clip->AspectNumerator()));
  Put32(record, kFileInfo_AspectDen, static_cast<std::uint32_t>(clip->AspectDenominator()));
  Put32(record, kFileInfo_TimeBaseRate, static_cast<std::uint32_t>(clip->RateNumerator()));
  Put32(record, kFileInfo_TimeBaseSample, static_cast<std::uint32_t>(clip->RateDenominator()));
  // The length is in time base units, not frames: 300 frames at 30000/1001 give 300300. The
  // product is computed in 32 bits, which at 1001 a frame holds up to 2145338 frames.
  Put32(record, kFileInfo_Length, static_cast<std::uint32_t>(clip->FrameCount() * clip->RateDenominator()));
}

// Returns 0 once the picture is in the host's buffer and 1 for any refusal or failed read. DV is
// copied as stored, 4:2:0 is decoded straight into the buffer, and the packed formats go through a
// temporary picture.
std::int32_t GetFrame(const ImporterGetFrameRecord* record) {
  auto* clip = static_cast<ReplayClip*>(record->privateData);
  // sampleSize is a divisor below and bufferSize is cast to an unsigned type, so both must be
  // positive.
  if (clip == nullptr || record->pixels == nullptr || record->sampleSize <= 0 || record->bufferSize <= 0)
    return 1;
  // Time counts in the same units as the length: with a sample size of 1001, times 5005 to 6005
  // all mean frame 5.
  const std::int32_t frame = record->time / record->sampleSize;
  const auto capacity = static_cast<std::size_t>(record->bufferSize);
  if (clip->IsDV()) {
    // The host names DV frames by its own codes as well as the plug-in's.
    const std::uint32_t code = record->pixelFormat;
    if (code != clip->PixelFormat() && code != FourCC('d', 'v', 's', 'd') &&
        code != FourCC('d', 'v', 's', 'p'))
      return 1;
    return clip->ReadDVFrame(frame, record->pixels, capacity) ? 0 : 1;
  }
  // Pictures are never scaled, so a request for another size is refused.
  if (record->width != clip->Width() || record->height != clip->Height()) return 1;
  // The host asks for packed pictures by its own codes as well as ours.
  const std::uint32_t asked = record->pixelFormat == FourCC('U', 'Y', 'V', 'Y')   ? kUYVY
                              : record->pixelFormat == FourCC('B', 'G', 'R', 'A') ? kBGRA
                                                                                  : record->pixelFormat;
  if (asked == kUYVY || asked == kBGRA) {
    const int width = clip->Width(), height = clip->Height();
    const std::int32_t packed = asked == kUYVY ? 2 * width : 4 * width;
    // Requiring a full packed row also rules out a negative rowBytes, which the cast after it
    // would turn into a huge number.
    if (record->rowBytes < packed ||
        capacity < static_cast<std::size_t>(record->rowBytes) * static_cast<std::size_t>(height))
      return 1;
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(width) * height +
                                     2 * static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2));
    // Passing the width as rowBytes gives the gapless planes ConvertPicture expects and makes the
    // vector's size exact.
    if (!clip->ReadPlanarFrame(frame, planes.data(), width, planes.size())) return 1;
    ConvertPicture(planes, width, height, asked, record->pixels, record->rowBytes);
    return 0;
  }
  if (record->pixelFormat != kYV12 && record->pixelFormat != kI420) return 1;
  // The host's buffer size counts every plane of a 4:2:0 frame.
  return clip->ReadPlanarFrame(frame, record->pixels, record->rowBytes, capacity) ? 0 : 1;
}

// The channels array must have at least as many entries as the clip has channels, because that
// count is what ReadSound walks. A range running past the end is not an error and comes back as
// silence.
std::int32_t ImportAudio(const ImporterAudioRecord* record) {
  auto* clip = static_cast<ReplayClip*>(record->privateData);
  if (clip == nullptr || record->channels == nullptr || record->frameCount < 0 || record->position < 0)
    return 1;
  clip->ReadSound(record->position, record->frameCount, record->channels, clip->Channels());
  return 0;
}

// Both parameters change meaning with the selector: an index, a record, a place for the file
// reference, or the clip itself.
std::int32_t Dispatch(std::int32_t selector, std::intptr_t param1, std::intptr_t param2) {
  switch (selector) {
    case static_cast<std::int32_t>(ImportSelector::Init): {
      auto* info = reinterpret_cast<ImporterInfoRecord*>(param1);
      info->priority = 50;
#ifndef REPLAY_CONFORMED_SOUND
      info->avoidAudioConform = 1;
#endif
      return kImportResult_InitCacheable;
    }
    case static_cast<std::int32_t>(ImportSelector::QuerySupportsVersion8):
      return kImportResult_SupportsVersion8;
    // The host asks with rising indexes until it is told there are no more formats.
    case static_cast<std::int32_t>(ImportSelector::GetIndFormat): {
      if (param1 < 0 || static_cast<std::size_t>(param1) >= std::size(kFormats))
        return kImportResult_NoMoreFormats;
      const Format& f = kFormats[param1];
      auto* format = reinterpret_cast<ImporterIndFormatRecord*>(param2);
      format->filetype = f.fileType;
      // For a name shorter than the field, strncpy fills up with zeros and so ends it.
      std::strncpy(format->formatName, f.name, sizeof format->formatName - 1);
      std::memcpy(format->platformExtension, f.extensions, f.extensionBytes);
      return 0;
    }
    case static_cast<std::int32_t>(ImportSelector::OpenFile): {
      auto* open = reinterpret_cast<ImporterOpenRecord*>(param2);
      // A reopen after a quiet hands back the clip the quiet left open: the
      // host's file reference still names it.
      if (open->privatedata != nullptr) return 0;
      std::unique_ptr<ReplayClip> clip = ReplayClip::Open(ToUTF8(open->fileinfo.filepath));
      // The unique_ptr is empty when the file could not be opened or is not a kind of clip
      // ReplayClip takes; privatedata then stays null.
      if (!clip) return 2;
      open->privatedata = clip.get();
      // Held over both reading the size and push_back, so that the reference handed out is the
      // slot the clip gets even when two files open at once.
      std::lock_guard<std::mutex> hold(clipsLock);
      *reinterpret_cast<std::int32_t*>(param1) = static_cast<std::int32_t>(clips.size());
      clips.push_back(clip.release());
      return 0;
    }
    // Here param2 is the clip pointer, not its reference. The slot is emptied before the delete
    // and under the same lock, so a later lookup finds null and not a freed clip.
    case static_cast<std::int32_t>(ImportSelector::CloseFile): {
      auto* clip = reinterpret_cast<ReplayClip*>(param2);
      if (clip != nullptr) {
        std::lock_guard<std::mutex> hold(clipsLock);
        for (ReplayClip*& open : clips)
          if (open == clip) open = nullptr;
        delete clip;
      }
      return 0;
    }
    case static_cast<std::int32_t>(ImportSelector::GetInfo): {
      const auto* access = reinterpret_cast<const ImporterFileAccessRecord*>(param1);
      ReplayClip* clip = ClipOfReference(access->fileref);
      return clip != nullptr ? GetInfo(reinterpret_cast<unsigned char*>(param2), clip) : 1;
    }
    case static_cast<std::int32_t>(ImportSelector::GetIndPixelFormat): {
      auto* record = reinterpret_cast<ImporterPixelFormatRecord*>(param2);
      auto* clip = static_cast<ReplayClip*>(record->privateData);
      if (clip == nullptr || param1 < 0 || !clip->HasVideo()) return 1;
      if (clip->IsDV()) {
        // DV has a single format, the one it is stored in; higher indexes end the list.
        if (param1 != 0) return 1;
        record->pixelFormat = clip->PixelFormat();
        return 0;
      }
      const std::vector<std::uint32_t> offered = OfferedFormats();
      if (static_cast<std::size_t>(param1) >= offered.size()) return 1;
      record->pixelFormat = offered[static_cast<std::size_t>(param1)];
      return 0;
    }
    case static_cast<std::int32_t>(ImportSelector::GetPreferredFrameSize):
      return 1;
    case static_cast<std::int32_t>(ImportSelector::GetFrame):
      return GetFrame(reinterpret_cast<const ImporterGetFrameRecord*>(param2));
    case static_cast<std::int32_t>(ImportSelector::ImportAudio):
      return ImportAudio(reinterpret_cast<const ImporterAudioRecord*>(param2));
    // Quieting keeps the clip open with its index and sound, which is what lets OpenFile answer a
    // reopen at once.
    case static_cast<std::int32_t>(ImportSelector::QuietFile):
    case static_cast<std::int32_t>(ImportSelector::GetSubTypeNames):  // none
    case static_cast<std::int32_t>(ImportSelector::Shutdown):
      return 0;
    default:
      return 3;  // not supported
  }
}

}  // namespace

// The host calls through a C interface, which no C++ exception may cross. Anything thrown below,
// such as a failed allocation for a picture or the decoded sound, becomes a fault code.
extern "C" CV_PLUGIN_EXPORT int32_t xImportEntry(int32_t selector, void*, intptr_t param1, intptr_t param2) {
  try {
    return Dispatch(selector, param1, param2);
  } catch (...) {
    return kImportResult_Fault;
  }
}
