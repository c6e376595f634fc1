#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// A loaded code module (a shared object). The module stays loaded for as long
// as a counted holder of it lives.
class KWB_API Module {
 public:
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the module at `path`; 0 and the holder, or a negative status (and
  // an empty holder) when it cannot be loaded. A folder whose name ends in
  // ".plugin" holds the module under the folder's own name.
  static std::int32_t Load(const std::string& path, std::shared_ptr<Module>* module);

  // The address of an exported symbol, or null.
  void* GetProcAddress(const char* name) const;

  const std::string& Path() const { return path_; }
  // What the loader said about the last failure of Load on this thread.
  static std::string LastError();

 private:
  Module(void* handle, std::string path);

  void* handle_;
  std::string path_;
};

}  // namespace KWB
