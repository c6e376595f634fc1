#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/ImmutableString.h"
#include "Tapewell/BinaryData.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/TickTime.h"

namespace JQ::Deprecated {

// {3DFB9242-8F68-485C-B136-6D308E733F1C}
inline constexpr com::GUID kIID_IMediaMetaData{
    0x3DFB9242, 0x8F68, 0x485C, {0xB1, 0x36, 0x6D, 0x30, 0x8E, 0x73, 0x3F, 0x1C}};

// Logging and codec information objects of the media bin, named by the
// metadata update call.
class LoggingInfo;
class CodecInfo;

// The metadata of a media file: logging information, the XMP packet and a
// few picture facts.
class IMediaMetaData : public KWB::KWBUnknown {
 public:
  virtual bool CanWriteMetaData() = 0;
  virtual std::int32_t SetLoggingInfo(yulmediatypes::TickTime startTime, yulmediatypes::TickTime altTime,
                                      const std::u16string& tapeName, const std::u16string& altTapeName,
                                      const std::u16string& logComment,
                                      const yulmediatypes::FrameRate& frameRate, bool dropFrame) = 0;
  virtual yulmediatypes::TickTime GetStartTime() = 0;
  virtual yulmediatypes::TickTime GetAltTime() = 0;
  virtual std::u16string GetLogComment() = 0;
  virtual std::u16string GetTapeName() = 0;
  virtual std::u16string GetAltTapeName() = 0;
  virtual bool IsDropFrame() = 0;
  virtual yulmediatypes::PixelAspectRatio GetPixelAspectRatio() = 0;
  virtual std::int32_t GetFieldOrder() = 0;
  virtual bool HasAltTimecode() = 0;
  virtual std::int32_t UpdateMetadataFromInfo(const LoggingInfo* logging, const CodecInfo* codec) = 0;
  // Shot date in seconds.
  virtual std::int32_t GetLoggingInfo(std::u16string* tapeName, std::u16string* title,
                                      std::u16string* description, std::u16string* scene,
                                      std::u16string* shotName, std::u16string* logComment,
                                      std::u16string* comment, std::u16string* client, std::int64_t* shotDate,
                                      bool* good) = 0;
  virtual std::int32_t UpdateMetadataFromStreams(bool write) = 0;
  // The serialized XMP packet (the producer's "read XMP").
  virtual std::int32_t GetXMP(std::int32_t unused1, const KWB::ImmutableString& key, std::int32_t unused2,
                              YW::BinaryData& packet) = 0;
  // Replaces and writes back the packet (the producer's "write XMP").
  virtual std::int32_t SetXMP(std::int32_t unused1, const KWB::ImmutableString& key, std::int32_t unused2,
                              const YW::BinaryData& packet) = 0;
  virtual std::vector<std::pair<yulmediatypes::TickTime, yulmediatypes::TickTime>> GetTimeRanges() = 0;
  virtual bool HadNoAlpha() = 0;
  virtual KWB::ImmutableString GetStation() = 0;
  virtual bool IsXMPWritable() = 0;
};

}  // namespace JQ::Deprecated
