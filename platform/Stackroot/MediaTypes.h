#pragma once

#include <map>
#include <string>

#include "com/Guid.h"

// Names the back end's media interfaces share. The video frame and the
// source interfaces belong to the media libraries (Tapewell's YW::ISource
// and YW::IVideoFrame, both KWB::KWBUnknown); they are only named here, so
// these declarations stand on nothing of theirs but the name.
namespace YW {
class ISource;
class IVideoFrame;
}  // namespace YW

namespace JQ {

class ISequence;

// The media types of streams. The media foundation library (Tapewell) is
// to hold the one definition; until it does, these are the ids.
// {7E727717-6F14-49DF-9D4F-F7863E723439}
inline constexpr com::GUID kMediaType_Video{
    0x7E727717, 0x6F14, 0x49DF, {0x9D, 0x4F, 0xF7, 0x86, 0x3E, 0x72, 0x34, 0x39}};
// {887FF2D3-89F3-4AFE-87ED-8284203ED6C1}
inline constexpr com::GUID kMediaType_Audio{
    0x887FF2D3, 0x89F3, 0x4AFE, {0x87, 0xED, 0x82, 0x84, 0x20, 0x3E, 0xD6, 0xC1}};

// Files a medium depends on, by key (UTF-16 both).
using DependencyMap = std::map<std::u16string, std::u16string>;

}  // namespace JQ
