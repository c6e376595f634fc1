#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/KWBUnknown.h"

namespace YW {

// {33F8BC1F-92D1-4545-94D0-CC7FDBE32328}
inline constexpr com::GUID kIID_IOpenFileOwner{
    0x33F8BC1F, 0x92D1, 0x4545, {0x94, 0xD0, 0xCC, 0x7F, 0xDB, 0xE3, 0x23, 0x28}};

// Somebody holding files open that it can close and open again later.
class IOpenFileOwner : public KWB::KWBUnknown {
 public:
  // The file manager asks the owner to close its files now. 0 when it did
  // (it unregisters, or the manager does it for it); a negative answer
  // (busy, in use) means "not now": it stays open and is asked again later.
  // Called outside the manager's lock, on whatever thread needs a file.
  virtual std::int32_t RequestCloseFile(std::int32_t flag) = 0;
};

// Keeps the number of files the media layer holds open below a cap (by
// default a quarter of the process's soft limit of open files): when a
// registration goes past it, the owners touched longest ago are asked to
// close, one after the other, until the count fits or every other owner has
// been asked once.
//
// An owner unregisters before it comes apart; unregistering waits while
// another thread is inside a request to that owner.
class FileManager {
 public:
  // `fileCount` files of `path` are now open in `owner` (one registration
  // an owner; registering again replaces it). `flags` is unused (0).
  static void RegisterOpenFile(IOpenFileOwner* owner, const std::u16string& path, std::int32_t flags,
                               std::int32_t fileCount);
  // The owner used its files: it goes last in the order of asking.
  static void TouchOpenFile(IOpenFileOwner* owner);
  static void UnregisterOpenFile(IOpenFileOwner* owner);
  // Asks every owner of `path` to close it, without waiting for any: 0 when
  // none has it open any more, -1 when one answered "not now".
  static std::int32_t TryToCloseFileWithoutBlocking(const std::u16string& path);

  static void SetMaxOpenFiles(std::int32_t count);
  static std::int32_t GetMaxOpenFiles();
  static std::int32_t GetOpenFileCount();
};

}  // namespace YW
