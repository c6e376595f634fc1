#pragma once

// An importer plug-in file loaded as the host loads it, for the plug-ins'
// tests: its entry, the standard parameters with the memory functions and a
// basic suite of the test's choosing, the selector calls and the open of a
// file. Also a reader of the unaligned words of the protocol's byte records.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ImporterSDK.h"

namespace ImporterFrame::testing {

template <class T>
T At(const unsigned char* bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

class PluginFile {
 public:
  // `basic`: the host's basic suite the plug-in asks for its suites (none
  // when null).
  explicit PluginFile(const char* path, const CvBasicSuite* (*basic)() = nullptr) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) entry_ = reinterpret_cast<xImportEntryFunc>(dlsym(handle_, CV_IMPORT_ENTRY_NAME));
    memory_.newPtr = &NewPtr;
    suites_.memFuncs = &memory_;
    utilities_.getSPBasicSuite = basic;
    suites_.utilFuncs = &utilities_;
    std_.interfaceVer = CV_IMPORTER_INTERFACE_VERSION;
    std_.piSuites = &suites_;
  }
  ~PluginFile() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  PluginFile(const PluginFile&) = delete;
  PluginFile& operator=(const PluginFile&) = delete;

  bool Loaded() const { return entry_ != nullptr; }
  std::int32_t Call(ImportSelector selector, const void* p1, const void* p2) {
    return entry_(static_cast<std::int32_t>(selector), &std_, reinterpret_cast<std::intptr_t>(p1),
                  reinterpret_cast<std::intptr_t>(p2));
  }
  // Opens `path` as a file of `fileType`: the instance (null when refused),
  // the answer in `result` and the open's state word in `state`.
  void* OpenFile(const std::string& path, std::uint32_t fileType, std::int32_t openValue,
                 std::int32_t* result, std::int32_t* state) {
    path16_ = std::u16string(path.begin(), path.end());
    ImporterOpenRecord open{};
    open.fileinfo.filetype = fileType;
    open.fileinfo.filepath = path16_.c_str();
    open.openValue = openValue;
    *state = 0;
    *result = Call(ImportSelector::OpenFile, state, &open);
    return open.privatedata;
  }

 private:
  static char* NewPtr(std::int32_t size) {
    return static_cast<char*>(std::calloc(1, static_cast<std::size_t>(size)));
  }

  void* handle_ = nullptr;
  xImportEntryFunc entry_ = nullptr;
  CvMemoryFuncs memory_{};
  CvUtilityFuncs utilities_{};
  CvPluginSuites suites_{};
  ImporterStdParms std_{};
  std::u16string path16_;
};

}  // namespace ImporterFrame::testing
