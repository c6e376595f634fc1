/*
 * Keeps a data block for one media file in a side file that the host's suite places and finds.
 * Read and Write both go through KeyTexts, which asks the suite for the media's identity and has
 * ComputeKey turn it into two GUID texts, a hashed identity and a key. Read gives both texts to
 * the suite to find the file, then checks the header against the key itself. Write puts the same
 * header before the block, renames the finished file into place and registers it under the same
 * two texts. Failures come back as negative numbers.
 */
#include "ImporterFrame/ImportAccelerator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "KWBFoundation/File.h"
#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/MixHash.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/StringUtils.h"

namespace ImporterFrame {

namespace {

// Counted in char16_t units, not bytes, for the path buffers the suite fills.
constexpr std::int32_t kCapacity = 2048;
// 4 bytes of version plus 37 of key text with its NUL; Write must emit exactly this many bytes
// before the block, because Read takes the rest of the file as data.
constexpr std::size_t kHeaderBytes = 41;

void Mix(KWB::HashValue& hash, const void* bytes, std::size_t count) {
  hash.AddByteCount(static_cast<std::uint32_t>(count));
  KWB::MixHash::MixInData(hash, bytes, count);
}

// Last write time in 100 ns units since 1601, for files and folders alike.
std::int64_t ModificationTime(const std::u16string& path) {
  if (!KWB::PathInfo::IsDirectory(path)) return KWB::File::GetLastModificationTime(path);
  struct stat st {};
  if (::stat(KWB::MakeStdString(path).c_str(), &st) != 0) return -1;
  // The 100 ns units from 1601 to the Unix epoch; a folder changed 2 s after that epoch gives
  // 116444736020000000.
  constexpr std::int64_t kUnixEpochIn1601 = 116444736000000000LL;
  return kUnixEpochIn1601 + static_cast<std::int64_t>(st.st_mtim.tv_sec) * 10000000 +
         st.st_mtim.tv_nsec / 100;
}

// Trailing separators go first, so a folder given as "/a/b/" yields "b" and not an empty name.
std::u16string FilePart(std::u16string path) {
  while (path.size() > 1 && (path.back() == u'/' || path.back() == u'\\')) path.pop_back();
  const std::size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ImportAccelerator::ImportAccelerator(const MediaAcceleratorSuite* suite, std::u16string extension,
                                     std::u16string mediaPath)
    : suite_(suite), extension_(std::move(extension)), path_(std::move(mediaPath)) {}

std::string ImportAccelerator::GuidText(const com::GUID& g) {
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2,
                g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
  return text;
}

bool ImportAccelerator::ParseGuid(const char* text, com::GUID* guid) {
  // The exact length is tested first because sscanf alone would accept shorter fields and trailing
  // text.
  if (text == nullptr || std::strlen(text) != 36) return false;
  unsigned a, b, c, d[8];
  if (std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                  &d[4], &d[5], &d[6], &d[7]) != 11)
    return false;
  guid->data1 = a;
  guid->data2 = static_cast<std::uint16_t>(b);
  guid->data3 = static_cast<std::uint16_t>(c);
  for (int i = 0; i < 8; ++i) guid->data4[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d[i]);
  return true;
}

std::int32_t ImportAccelerator::ComputeKey(com::GUID* identity, com::GUID* key) const {
  if (path_.empty()) return -1;
  KWB::HashValue a;
  Mix(a, extension_.data(), extension_.size() * sizeof(char16_t));
  Mix(a, path_.data(), path_.size() * sizeof(char16_t));
  const std::int64_t time = ModificationTime(path_);
  // Plain narrowing could turn a large negative value into success: -4294967296 would become 0.
  // Values below the 32-bit range therefore answer -1.
  if (time < 0) return static_cast<std::int32_t>(time < INT32_MIN ? -1 : time);
  Mix(a, &time, sizeof time);
  *key = a.AsGuid();
  KWB::HashValue b;
  // The fields go one by one to offsets 0, 4, 6 and 8, so the hash covers these 16 bytes however
  // the struct is laid out.
  std::uint8_t bytes[16];
  std::memcpy(bytes, &identity->data1, 4);
  std::memcpy(bytes + 4, &identity->data2, 2);
  std::memcpy(bytes + 6, &identity->data3, 2);
  std::memcpy(bytes + 8, identity->data4.data(), 8);
  Mix(b, bytes, sizeof bytes);
  *identity = b.AsGuid();
  return 0;
}

// Uses `suite_` without testing it, so callers must rule out null first, as Read and Write do.
std::int32_t ImportAccelerator::KeyTexts(std::string* identityText, std::string* keyText) const {
  char text[37] = {}, second[40] = {};
  if (suite_->GetMediaIdentity(path_.c_str(), 0, text, second) < 0) return -1;
  // ParseGuid calls strlen, so the text has to end inside its 37 bytes whatever the suite wrote.
  text[36] = '\0';
  com::GUID identity, key;
  if (!ParseGuid(text, &identity)) return -1;
  const std::int32_t keyed = ComputeKey(&identity, &key);
  if (keyed < 0) return keyed;
  *identityText = GuidText(identity);
  *keyText = GuidText(key);
  return 0;
}

std::int32_t ImportAccelerator::Read(std::vector<std::uint8_t>* data) const {
  if (suite_ == nullptr) return -1;
  std::string idText, keyText;
  const std::int32_t keyed = KeyTexts(&idText, &keyText);
  if (keyed < 0) return keyed;
  std::u16string found(kCapacity, u'\0');
  if (suite_->FindFile(kCapacity, found.data(), idText.c_str(), keyText.c_str(), extension_.c_str()) < 0)
    return -1;
  // Cuts the buffer at its first NUL; otherwise the unused tail would become part of the path.
  found.resize(std::char_traits<char16_t>::length(found.c_str()));
  std::ifstream in(KWB::MakeStdString(KWB::PathUtils::ToNormalizedPath(found)),
                   std::ios::binary | std::ios::ate);
  if (!in) return -1;
  const std::streamoff size = in.tellg();
  // The stream was opened at its end, so the position is the file size. 41 bytes is accepted as an
  // empty block, and 1048617 (41 + 1048576) is the largest size read.
  if (size < static_cast<std::streamoff>(kHeaderBytes) ||
      size - static_cast<std::streamoff>(kHeaderBytes) > static_cast<std::streamoff>(kMaxDataBytes))
    return -1;
  in.seekg(0);
  unsigned char header[kHeaderBytes];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return -1;
  std::uint32_t version;
  std::memcpy(&version, header, 4);
  // The 37 compared bytes include the NUL. A mismatch returns before `data` is touched.
  if (version != kVersion || std::memcmp(header + 4, keyText.c_str(), 37) != 0) return -1;
  data->resize(static_cast<std::size_t>(size) - kHeaderBytes);
  if (!data->empty() &&
      !in.read(reinterpret_cast<char*>(data->data()), static_cast<std::streamsize>(data->size()))) {
    data->clear();
    return -1;
  }
  return 0;
}

std::int32_t ImportAccelerator::Write(const void* data, std::size_t size) const {
  if (suite_ == nullptr) return -1;
  std::u16string folder(kCapacity, u'\0');
  if (suite_->GetFolder(path_.c_str(), kCapacity, folder.data()) < 0) return -1;
  folder.resize(std::char_traits<char16_t>::length(folder.c_str()));
  // A host that names no folder has no place for the file: adding the
  // separator to nothing would put it at the top of the file system.
  if (folder.empty()) return -1;
  // Made before any file is created, so a missing identity or time leaves nothing on disk.
  std::string idText, keyText;
  const std::int32_t keyed = KeyTexts(&idText, &keyText);
  if (keyed < 0) return keyed;

  // The media's own extension stays in the name: "clip.mov" with extension "idx" asks for
  // "clip.mov.idx".
  const std::u16string name = KWB::PathUtils::MakeUniqueFilename(KWB::PathUtils::AddTrailingSlash(folder) +
                                                                 FilePart(path_) + u"." + extension_);
  const std::string target = KWB::MakeStdString(KWB::PathUtils::ToNormalizedPath(name));
  // Lies beside the target, so the rename stays within one folder and needs no copy.
  const std::string temporary = target + ".partial";
  bool ok;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const std::uint32_t version = kVersion;
    out.write(reinterpret_cast<const char*>(&version), sizeof version);
    out.write(keyText.c_str(), 37);
    if (size != 0) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffered bytes, so a late write error, such as a full disk, still shows
    // in the state read next.
    out.close();
    ok = static_cast<bool>(out);
  }
  if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return -1;
  }
  // Comes after the rename, so the suite learns the name only once the whole file stands under it.
  if (suite_->RegisterFile(idText.c_str(), keyText.c_str(), name.c_str(), extension_.c_str(), path_.c_str()) <
      0)
    return -1;
  return 0;
}

}  // namespace ImporterFrame
