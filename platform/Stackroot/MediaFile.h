#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/MediaTypes.h"
#include "Tapewell/BinaryData.h"
#include "yulcore/Guid.h"

namespace JQ::Deprecated {

// {10DF352D-CA53-4BD9-9868-2307EFF2ACA7}
inline constexpr com::GUID kIID_IMediaFile{
    0x10DF352D, 0xCA53, 0x4BD9, {0x98, 0x68, 0x23, 0x07, 0xEF, 0xF2, 0xAC, 0xA7}};

// A medium as a file on disk: its path and ids, quieting, refreshing and
// deleting it.
class IMediaFile : public KWB::KWBUnknown {
 public:
  virtual std::u16string GetMediaPath() = 0;
  virtual yulcore::utility::Guid GetDocumentID() = 0;
  virtual yulcore::utility::Guid GetContentStateID() = 0;
  // Lets the file go for a while (closes what can be reopened on use).
  virtual void Quiet(const std::u16string& path, const YW::BinaryData& settings) = 0;
  virtual std::int32_t Refresh(const std::u16string& path, const YW::BinaryData& settings,
                               DependencyMap& dependencies) = 0;
  virtual std::int32_t DeleteMedia(const std::u16string& path) = 0;
  virtual bool IsFileMedia() = 0;

  // The producer's name for Quiet: done with the file for a while.
  void ReleaseFile(const std::u16string& path, const YW::BinaryData& settings) { Quiet(path, settings); }
};

}  // namespace JQ::Deprecated
