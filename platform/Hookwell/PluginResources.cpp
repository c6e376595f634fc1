/*
 * Copies one named section out of an ELF file or image with libelf, splits it into typed entries
 * and picks the description record from them. ReadFile chains the section read and Parse, and PiPL
 * then searches the finished table. Each step answers with nothing when its input does not fit, so
 * a caller of ReadFile cannot tell a missing file from a malformed table. Results own their bytes
 * and need neither the descriptor nor libelf afterwards.
 */
#include "Hookwell/PluginResources.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "base/ByteOrder.h"

namespace QV {

namespace {

constexpr std::size_t kHeaderSize = sizeof(CvResourceHeader);

// libelf wants elf_version called before its other functions; the static does this once, even when
// several threads arrive together.
bool ElfReady() {
  static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
  return ready;
}

// The named section's bytes of an opened ELF descriptor.
std::optional<std::string> SectionOf(Elf* elf) {
  // A failed elf_begin or elf_memory arrives here as null, so the callers pass their result on
  // untested.
  if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) return std::nullopt;
  std::size_t names = 0;
  if (elf_getshdrstrndx(elf, &names) != 0) return std::nullopt;
  for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
       section = elf_nextscn(elf, section)) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr) return std::nullopt;
    const char* name = elf_strptr(elf, names, header.sh_name);
    if (name == nullptr || std::strcmp(name, CV_RESOURCE_SECTION) != 0) continue;
    // A section of this type takes no space in the file, so it has no bytes to read.
    if (header.sh_type == SHT_NOBITS) return std::nullopt;
    std::string bytes;
    // libelf may hand out a section in several blocks, joined here in order. They are copied
    // because its buffers go with elf_end.
    for (Elf_Data* data = elf_getdata(section, nullptr); data != nullptr; data = elf_getdata(section, data)) {
      if (data->d_buf == nullptr && data->d_size != 0) return std::nullopt;
      if (data->d_size != 0) bytes.append(static_cast<const char*>(data->d_buf), data->d_size);
    }
    return bytes;
  }
  return std::nullopt;
}

}  // namespace

// An empty section gives a table without entries, not a failure.
std::optional<PluginResources> PluginResources::Parse(std::string_view section) {
  PluginResources table;
  std::size_t at = 0;
  while (at < section.size()) {
    if (section.size() - at < kHeaderSize) return std::nullopt;
    const auto* header = reinterpret_cast<const std::uint8_t*>(section.data() + at);
    Resource resource;
    resource.type = base::bytes::GetLE32(header);
    resource.id = static_cast<std::int32_t>(base::bytes::GetLE32(header + 4));
    const std::uint64_t size = base::bytes::GetLE32(header + 8);
    // The sum is done in 64 bits so that rounding up cannot wrap: a size of 5 gives 8, and
    // 0xFFFFFFFF gives 0x100000000, which the check below compares with the bytes left. The entry
    // keeps its 5 bytes while `at` moves on by 8.
    const std::uint64_t padded = (size + 3) & ~std::uint64_t{3};
    at += kHeaderSize;
    if (padded > section.size() - at) return std::nullopt;
    resource.bytes.assign(section.data() + at, size);
    at += padded;
    table.resources_.push_back(std::move(resource));
  }
  return table;
}

std::optional<std::string> PluginResources::ReadSection(const std::string& path) {
  if (!ElfReady()) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  std::optional<std::string> bytes = SectionOf(elf);
  if (elf != nullptr) elf_end(elf);
  ::close(fd);
  return bytes;
}

std::optional<std::string> PluginResources::ReadSectionFromImage(std::string_view image) {
  if (!ElfReady() || image.empty()) return std::nullopt;
  // libelf reads the image in place and may sort sections; it gets a copy.
  std::string copy(image);
  Elf* elf = elf_memory(copy.data(), copy.size());
  std::optional<std::string> bytes = SectionOf(elf);
  if (elf != nullptr) elf_end(elf);
  return bytes;
}

std::optional<PluginResources> PluginResources::ReadFile(const std::string& path) {
  std::optional<std::string> section = ReadSection(path);
  if (!section) return std::nullopt;
  return Parse(*section);
}

// Among entries with the same type and id the first in the section wins. The pointer leads into
// this table and must not outlive it.
const PluginResources::Resource* PluginResources::Find(std::uint32_t type, std::int32_t id) const {
  for (const Resource& resource : resources_)
    if (resource.type == type && resource.id == id) return &resource;
  return nullptr;
}

std::optional<CvPiPLRecord> PluginResources::PiPL() const {
  const Resource* resource = Find(CV_PIPL_TYPE, CV_PIPL_ID);
  if (resource == nullptr) return std::nullopt;
  return PiPLOf(resource->bytes);
}

std::optional<CvPiPLRecord> PluginResources::PiPLOf(std::string_view bytes) {
  if (bytes.size() != sizeof(CvPiPLRecord)) return std::nullopt;
  CvPiPLRecord record;
  std::memcpy(&record, bytes.data(), sizeof record);
  // Each text needs a terminator within its own field, or reading it as a C string would run into
  // the next one.
  for (const char* field : {record.title, record.matchName, record.category, record.entryName})
    if (memchr(field, 0, CV_PIPL_TEXT) == nullptr) return std::nullopt;
  return record;
}

}  // namespace QV
