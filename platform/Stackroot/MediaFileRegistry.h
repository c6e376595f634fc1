#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace JQ {

// {89FA00B4-630B-4E42-AFD6-1D0171A9C259}
inline constexpr com::GUID kIID_IFileOwner{
    0x89FA00B4, 0x630B, 0x4E42, {0xAF, 0xD6, 0x1D, 0x01, 0x71, 0xA9, 0xC2, 0x59}};

// What owns cache files the back end keeps track of: it lets go of them
// (closing every handle) so they can be moved or copied, takes them back,
// or deletes them. The path names the file the back end is asking about.
class IFileOwner : public KWB::KWBUnknown {
 public:
  virtual void ReleaseFiles(const std::u16string& path) = 0;
  virtual std::int32_t ReacquireFiles(const std::u16string& path) = 0;
  virtual std::int32_t DeleteFiles(const std::u16string& path) = 0;
};

// The back end's list of the cache files media depend on, each with the
// key of what registered it and its owner, held weakly: a registered file
// never keeps its owner alive. Every call is recorded, so tests can read
// what the media layer told it.
class IMediaFileRegistry : public KWB::KWBUnknown {
 public:
  // Adds (or replaces) the file at `path` under `key`.
  virtual void RegisterFile(std::int32_t key, const std::u16string& path,
                            const KWB::InterfaceRef<IFileOwner>& owner) = 0;
  // Gives the registered file at `path` a new value.
  virtual void UpdateFile(std::int32_t key, const std::u16string& path, std::int32_t value) = 0;
  // The owner of a media file's cache files let them go while it was still
  // writing them, and they are whole now.
  virtual void NotifyFilesReleased(const std::u16string& mediaPath) = 0;

  // The back end's side: asks the living owner of `path` to let go of its
  // files, take them back or delete them. -1 when no living owner is
  // registered for the path; otherwise 0 or the owner's answer.
  virtual std::int32_t ReleaseFile(const std::u16string& path) = 0;
  virtual std::int32_t ReacquireFile(const std::u16string& path) = 0;
  virtual std::int32_t DeleteFile(const std::u16string& path) = 0;
  // Whether `path` is registered; `*value` gets its last value (0 until
  // updated).
  virtual bool IsRegistered(const std::u16string& path, std::int32_t* value) = 0;

  // One recorded call: "RegisterFile", "UpdateFile" or "NotifyFilesReleased".
  struct Call {
    std::string name;
    std::int32_t key = 0;
    std::u16string path;
    std::int32_t value = 0;
    friend bool operator==(const Call&, const Call&) = default;
  };
  virtual std::vector<Call> GetCalls() = 0;
  virtual void ClearForTesting() = 0;
};

// A new, empty registry (the back end makes one for its run).
KWB::InterfaceRef<IMediaFileRegistry> CreateMediaFileRegistry();

}  // namespace JQ
