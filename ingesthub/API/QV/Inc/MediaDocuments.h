#pragma once

// The object model over media-importer plug-ins: a document is one file on
// disk opened by whichever plug-in takes it; clips are views on an open
// document; a clip's streams hand out the media sources that read frames and
// sound (MediaSources.h). Opens complete asynchronously, on the plug-in's
// thread, through the handler given to Open.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "MediaProperty.h"
#include "MediaSources.h"
#include "com/Guid.h"

namespace ingesthub {

// {E424C76A-03C6-4DB1-898C-9EF089E6A923}
inline constexpr com::GUID kIID_IMediaDocument{
    0xE424C76A, 0x03C6, 0x4DB1, {0x89, 0x8C, 0x9E, 0xF0, 0x89, 0xE6, 0xA9, 0x23}};
// {F7AE6CBA-8DE1-491B-B967-F8D0E217E4AF}
inline constexpr com::GUID kIID_IMediaFileOwner{
    0xF7AE6CBA, 0x8DE1, 0x491B, {0xB9, 0x67, 0xF8, 0xD0, 0xE2, 0x17, 0xE4, 0xAF}};
// {E81EEF63-92BC-4E03-BDB4-1D840BA56EA3}
inline constexpr com::GUID kIID_IMediaFile{
    0xE81EEF63, 0x92BC, 0x4E03, {0xBD, 0xB4, 0x1D, 0x84, 0x0B, 0xA5, 0x6E, 0xA3}};
// {867AA9D6-A577-406F-9D14-BA41A2B5690B}
inline constexpr com::GUID kIID_IMediaClip{
    0x867AA9D6, 0xA577, 0x406F, {0x9D, 0x14, 0xBA, 0x41, 0xA2, 0xB5, 0x69, 0x0B}};
// {9413EA14-81A8-44A0-9E22-4B75B4151A7B}
inline constexpr com::GUID kIID_IMediaStream{
    0x9413EA14, 0x81A8, 0x44A0, {0x9E, 0x22, 0x4B, 0x75, 0xB4, 0x15, 0x1A, 0x7B}};

using MediaOpenHandler = std::function<void(std::int32_t result)>;

// How the media is to be imported; kept, not consulted.
enum class ImportMediaMode : std::int32_t { Default = 0 };

class IMediaFile : public KWB::KWBUnknown {
 public:
  virtual std::string GetPath() = 0;
  // Removes the file when it is a regular file (never through a symbolic
  // link): 0, or 0xA00F0001.
  virtual std::int32_t Delete() = 0;
};

// The files a document or clip is made of, known once the plug-in listed
// the last of them. Only absolute paths without ".." steps are kept.
class IMediaFileOwner : public KWB::KWBUnknown {
 public:
  virtual MediaProperty<std::uint32_t> GetFileCount() = 0;
  virtual KWB::InterfaceRef<IMediaFile> GetFile(std::uint32_t index) = 0;
  virtual void SetDeleteFilesOnRelease(bool deleteFiles) = 0;
};

class IMediaDocument : public KWB::KWBUnknown {
 public:
  virtual std::string GetPath() = 0;
  virtual MediaProperty<std::uint32_t> GetStreamCount() = 0;
  virtual std::string GetStreamName(std::uint32_t index) = 0;
  // Tries the modules of the file's extension, lowest priority value first:
  // the first that identifies the file opens it. 0xA00704B2 while an open is
  // pending, 0xA0070077 without a module. `handler` runs once.
  virtual std::int32_t Open(MediaOpenHandler handler, std::int64_t* operationID) = 0;
};

class IMediaStream : public KWB::KWBUnknown {
 public:
  virtual com::GUID GetMediaType() = 0;
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() = 0;
  virtual MediaProperty<std::uint32_t> GetSourceCount() = 0;
  // The source face (IAudioMediaSource or IVideoMediaSource as its
  // KWBUnknown), empty when the stream is not open or the index is too big.
  virtual KWB::InterfaceRef<IMediaSource> GetMediaSource(std::uint32_t index) = 0;
  // Opens in further modes (host form): 0xA00704B3 before the clip opened
  // it, 0xA00704B2 while an open is pending or after a failed one.
  virtual std::int32_t Open(std::int32_t modes, MediaOpenHandler handler, std::int64_t* operationID) = 0;
};

class IMediaClip : public KWB::KWBUnknown {
 public:
  virtual MediaProperty<std::vector<std::uint8_t>> GetSerializedData() = 0;
  virtual MediaProperty<std::uint32_t> GetStreamCount() = 0;
  virtual KWB::InterfaceRef<IMediaStream> GetStream(std::uint32_t index) = 0;
  // Opens in `modes` (host form): requests are answered in order, one at a
  // time; modes open already are answered at once. A failed open is sticky.
  virtual std::int32_t Open(std::int32_t modes, MediaOpenHandler handler, std::int64_t* operationID) = 0;
  virtual std::int32_t Refresh() = 0;
  virtual std::int32_t Quiet() = 0;
};

// Most streams (or clips) a document or clip may claim; more fail its open.
inline constexpr std::uint32_t kMaxMediaStreams = 1024;

INGESTHUB_API KWB::InterfaceRef<IMediaDocument> CreateMediaDocumentFromFile(const std::string& path,
                                                                            ImportMediaMode mode);
// The documents of a folder's importable files and the names of its
// sub-folders, handed to `handler` before it returns. 0xA00F0004 for a path
// that is no folder.
using BrowseHandler = std::function<void(const std::vector<KWB::InterfaceRef<IMediaDocument>>& documents,
                                         const std::vector<std::string>& folders, std::int32_t result)>;
INGESTHUB_API std::int32_t InitiateBrowseDirectory(BrowseHandler handler, std::int64_t* operationID,
                                                   const std::string& folder);
// Empty when the document has no module (it never tried to open).
INGESTHUB_API KWB::InterfaceRef<IMediaClip> CreateMediaClipFromMediaDocument(
    const KWB::InterfaceRef<IMediaDocument>& document, const std::string& name);
INGESTHUB_API KWB::InterfaceRef<IMediaClip> CreateMediaClipFromSerializedData(
    const std::string& path, const std::vector<std::uint8_t>& data);
INGESTHUB_API std::int32_t QuietAllClips();
INGESTHUB_API std::int32_t RefreshAllClips();

}  // namespace ingesthub
