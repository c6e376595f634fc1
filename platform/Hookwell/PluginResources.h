#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ImporterSDK.h"

namespace QV {

// The resource table of a plug-in file (section ".kvres"): entries of
// {type, id, size, bytes}, the bytes padded to four. A table whose entries
// do not fill the section exactly (cut short, or a size running past its
// end) is refused whole.
class PluginResources {
 public:
  struct Resource {
    std::uint32_t type = 0;
    std::int32_t id = 0;
    std::string bytes;
  };

  // The table of section bytes; none when they do not form a whole table.
  static std::optional<PluginResources> Parse(std::string_view section);
  // The section's bytes from the ELF file at `path`, read without loading
  // it; none when the file is no ELF file or has no such section.
  static std::optional<std::string> ReadSection(const std::string& path);
  // The same from an ELF image in memory.
  static std::optional<std::string> ReadSectionFromImage(std::string_view image);
  // ReadSection then Parse.
  static std::optional<PluginResources> ReadFile(const std::string& path);

  const Resource* Find(std::uint32_t type, std::int32_t id) const;
  const std::vector<Resource>& All() const { return resources_; }

  // The description record, when there is one of the right size whose texts
  // end inside their fields.
  std::optional<CvPiPLRecord> PiPL() const;
  // The same of a record's bytes.
  static std::optional<CvPiPLRecord> PiPLOf(std::string_view bytes);

 private:
  std::vector<Resource> resources_;
};

}  // namespace QV
