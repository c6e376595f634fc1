#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "Hookwell/PluginImpl.h"
#include "framesmith/Inc/AcceleratedRendererModule.h"
#include "framesmith/Inc/RenderSDK.h"
#include "testing/TempFiles.h"

// The scripted renderer module (testing/ScriptedRenderer.c) as the tests
// drive it, and the module factory's way to a module of it.
namespace framesmith_test {

inline constexpr char kModuleID[] = "6A1D2F40-1B2C-4D3E-8F90-0A1B2C3D4E5F";

// One copy of the scripted module at a path of the running case: its own
// script and log.
class ScriptedModule {
 public:
  // A copy named for the running case, or at `path`.
  explicit ScriptedModule(const std::string& copyName, const std::string& harness = "ScriptedRendererA",
                          std::string path = {})
      : path_(std::move(path)) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (path_.empty())
      path_ = kelvra::testkit::TempPath(std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                                        copyName + ".cvm");
    std::filesystem::remove(path_);
    std::filesystem::copy_file(std::string(FRAMESMITH_HARNESS_DIR) + "/" + harness + ".cvm", path_);
    handle_ = dlopen(path_.c_str(), RTLD_NOW);
    EXPECT_NE(handle_, nullptr) << dlerror();
    // Other modules copied the same way have no script.
    if (auto reset = Fn<void (*)()>("HarnessReset")) reset();
  }
  template <class F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void Answer(std::int32_t selector, std::int32_t answer) {
    Fn<void (*)(std::int32_t, std::int32_t)>("HarnessSetAnswer")(selector, answer);
  }
  void Fault(std::int32_t selector) { Fn<void (*)(std::int32_t)>("HarnessSetFault")(selector); }
  void Startup(const RendererModuleInfo& info, std::int32_t privateData = 0) {
    Fn<void (*)(const RendererModuleInfo*, std::int32_t)>("HarnessSetStartupInfo")(&info, privateData);
  }
  std::int32_t Calls(std::int32_t selector) {
    return Fn<std::int32_t (*)(std::int32_t)>("HarnessCalls")(selector);
  }
  struct Entry {
    std::int32_t selector, privateData, instanceID, version;
  };
  Entry LastEntry() {
    const std::int32_t count = Fn<std::int32_t (*)()>("HarnessLogCount")();
    Entry e{};
    Fn<void (*)(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*)>("HarnessLogEntry")(
        count - 1, &e.selector, &e.privateData, &e.instanceID, &e.version);
    return e;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
};

inline RendererModuleInfo Info(const char* id, std::int32_t priority, const char16_t* name) {
  RendererModuleInfo info;
  std::memset(&info, 0, sizeof info);
  std::strncpy(info.id, id, sizeof info.id);
  info.priority = priority;
  for (int i = 0; name[i] != 0 && i < CV_RENDERER_NAME_UNITS; ++i) info.name[i] = name[i];
  return info;
}

inline QV::IPluginModuleFactory& Factory() {
  return *static_cast<QV::IPluginModuleFactory*>(QV::accelerated_renderer_testing::ModuleFactory());
}

// The factory's module for the plug-in file and its score.
inline KWB::InterfaceRef<QV::IPluginModule> Offer(const std::string& path, std::int32_t* score) {
  KWB::InterfaceRef<QV::IPluginModule> module;
  EXPECT_EQ(Factory().CreateModuleIfSupported(&module, QV::PluginImpl::Create(path), 0, score), 0);
  return module;
}

inline KWB::InterfaceRef<QV::IAcceleratedRendererModule> AsRenderer(
    const KWB::InterfaceRef<QV::IPluginModule>& module) {
  void* face = nullptr;
  EXPECT_EQ(module->QueryInterface(QV::kIID_IAcceleratedRendererModule, &face), 0);
  return KWB::InterfaceRef<QV::IAcceleratedRendererModule>::Adopt(
      static_cast<QV::IAcceleratedRendererModule*>(face));
}

}  // namespace framesmith_test
