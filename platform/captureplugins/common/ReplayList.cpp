/*
 * Turns the repeated file entries of the settings into capture devices. Each regular file found
 * becomes one entry whose make function creates the frame source later, when it is called, so
 * listing itself creates no source.
 */
#include "ReplayList.h"

#include <filesystem>
#include <system_error>

#include "yulcore/Utf16.h"

namespace captureplugins {

std::u16string Utf16Of(const std::string& text) { return yulcore::ToUTF16(text); }

void ReadPacing(const PluginSettings& settings, const std::string& prefix, ListedDevice* entry) {
  entry->paced = settings.Get(prefix + ".pace", "clock") != "fast";
  std::int64_t frames = settings.GetNumber(prefix + ".frames", 0);
  // A negative limit would turn into a huge unsigned count, so it becomes 0, no limit.
  entry->frameLimit = frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

std::vector<ListedDevice> ListReplayFiles(
    const PluginSettings& settings, const std::string& prefix, const std::u16string& label,
    std::uint32_t kind, const std::function<std::shared_ptr<FrameSource>(const std::string& path)>& make) {
  std::vector<ListedDevice> listed;
  for (const std::string& file : settings.GetAll(prefix + ".file")) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(file, error);
    if (error || !std::filesystem::is_regular_file(path, error)) continue;
    ListedDevice entry;
    entry.name = label + u" " + Utf16Of(path.filename().string());
    entry.identity = label + u":" + Utf16Of(path.string());
    entry.kind = kind;
    ReadPacing(settings, prefix, &entry);
    std::string full = path.string();
    // The factory and path are captured by copy because the entry outlives this call and its
    // arguments.
    entry.make = [make, full] { return make(full); };
    listed.push_back(std::move(entry));
  }
  return listed;
}

}  // namespace captureplugins
