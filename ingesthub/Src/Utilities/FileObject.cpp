/*
 * Ties one path to one file handle behind the JQ::IFile interface. The ways of opening differ in
 * sharing, disposition and caching, and pass on the handle's own result code. Moving updates the
 * stored path, so later opens and deletes follow the file.
 */
#include "FileObject.h"

#include <new>

namespace QV {

namespace {

constexpr std::uint32_t kShare_Read = 1;
constexpr std::uint32_t kAttributes_Uncached = 4;

}  // namespace

KWB::InterfaceRef<JQ::IFile> FileObject::Create(const std::u16string& path) {
  auto* made = new (std::nothrow) FileObject(path);
  // Running out of memory is reported as the exception used for missing interfaces.
  if (made == nullptr) throw KWB::NullInterfaceException();
  return KWB::InterfaceRef<JQ::IFile>(made);
}

std::int32_t FileObject::Open(std::uint32_t access) {
  return file_.Create(path_, access, kShare_Read, KWB::kDisposition_OpenExisting, KWB::kAttributes_Normal);
}

std::int32_t FileObject::Open(std::uint32_t access, std::uint32_t disposition, std::uint32_t share) {
  return file_.Create(path_, access, share, disposition, KWB::kAttributes_Normal);
}

std::int32_t FileObject::OpenUncached(std::uint32_t access, std::uint32_t disposition, std::uint32_t share) {
  return file_.Create(path_, access, share, disposition, kAttributes_Uncached);
}

std::int32_t FileObject::Move(const std::u16string& newPath) {
  if (!KWB::File::Move(path_, newPath)) return 0;
  path_ = newPath;
  return 1;
}

std::int32_t FileObject::Delete() {
  // The handle is closed first so that the file is not deleted while this object holds it open.
  file_.Close();
  return KWB::File::Delete(path_);
}

std::int64_t FileObject::Read(void* buffer, std::int64_t size) {
  if (!file_.IsOpen() || size < 0) return -1;
  std::int64_t done = 0;
  while (done < size) {
    // One call takes a 32-bit count, so 3 GiB are read as three pieces of 1 GiB. An early end
    // returns the bytes so far, but an error returns -1 even after some were read.
    const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>(size - done, 1 << 30));
    std::uint32_t got = 0;
    if (file_.Read(static_cast<char*>(buffer) + done, piece, &got) != 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace QV
