/*
 * Keeps one object for the whole process, whose path is the one last set or, while that is empty,
 * the target of the /proc/self/exe link, read anew on each call.
 */
#include "KWBFoundation/Application.h"

#include <filesystem>
#include <system_error>

#include "yulcore/Utf16.h"

namespace KWB {

Application& Application::Instance() {
  static Application* application = new Application;
  return *application;
}

std::u16string Application::GetPath() const {
  if (!path_.empty()) return path_;
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::u16string() : yulcore::ToUTF16(executable.string());
}

void Application::SetPath(const std::u16string& path) { path_ = path; }

}  // namespace KWB
