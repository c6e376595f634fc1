#include "ReplayList.h"

#include <filesystem>
#include <system_error>

#include "yulcore/Utf16.h"

namespace captureplugins {

std::u16string Utf16Of(const std::string& text) { return yulcore::ToUTF16(text); }

void ReadPacing(const PluginSettings& settings, const std::string& prefix, DeviceSpec* spec) {
  spec->paced = settings.Get(prefix + ".pace", "clock") != "fast";
  std::int64_t frames = settings.GetNumber(prefix + ".frames", 0);
  spec->frameLimit = frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

std::vector<DeviceSpec> ListReplayFiles(
    const PluginSettings& settings, const std::string& prefix, const std::u16string& label, std::uint32_t kind,
    const std::function<std::shared_ptr<FrameSource>(const std::string& path)>& make) {
  std::vector<DeviceSpec> specs;
  for (const std::string& file : settings.GetAll(prefix + ".file")) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(file, error);
    if (error || !std::filesystem::is_regular_file(path, error)) continue;
    DeviceSpec spec;
    spec.name = label + u" " + Utf16Of(path.filename().string());
    spec.identity = label + u":" + Utf16Of(path.string());
    spec.kind = kind;
    ReadPacing(settings, prefix, &spec);
    std::string full = path.string();
    spec.make = [make, full] { return make(full); };
    specs.push_back(std::move(spec));
  }
  return specs;
}

}  // namespace captureplugins
