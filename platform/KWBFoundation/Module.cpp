/*
 * Loads shared objects and ties each one's lifetime to a counted holder. Load opens the file and
 * wraps its handle, GetProcAddress looks symbols up in it, and the destructor closes it.
 */
#include "KWBFoundation/Module.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace KWB {

namespace {
// Per thread, so that a failed Load elsewhere does not overwrite this thread's message.
thread_local std::string lastError;
}

Module::Module(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::int32_t Module::Load(const std::string& path, std::shared_ptr<Module>* module) {
  module->reset();
  std::string file = path;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    // A bundle folder: the module inside carries the folder's name.
    std::string name = path;
    while (!name.empty() && name.back() == '/') name.pop_back();
    // "/p/Blur.plugin/" becomes "/p/Blur.plugin/Blur.plugin".
    std::size_t slash = name.find_last_of('/');
    file = name + "/" + (slash == std::string::npos ? name : name.substr(slash + 1));
  }
  // Local binding: two plug-ins may export the same names.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    lastError = error != nullptr ? error : "module could not be loaded";
    return -1;
  }
  // The constructor is private, so std::make_shared could not call it.
  module->reset(new Module(handle, path));
  return 0;
}

void* Module::GetProcAddress(const char* name) const { return dlsym(handle_, name); }

std::string Module::LastError() { return lastError; }

}  // namespace KWB
