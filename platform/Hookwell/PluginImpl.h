#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "Hookwell/PluginInterfaces.h"
#include "Hookwell/PluginResources.h"

namespace QV {

// The plug-in object of one file. The description is read from the file's
// resource table when the object is made; the code is loaded on first need
// with RTLD_NODELETE, so that it stays mapped for the life of the process:
// completions and late calls may still reach it after Hookwell stopped.
class PluginImpl final : public IPlugin {
 public:
  // A new object (one reference) for the file at `path` (UTF-8).
  static KWB::InterfaceRef<IPlugin> Create(const std::string& path);
  // The same with the description known already (from a cache entry that
  // still describes the file): the file is read only when its resource
  // table is asked for.
  static KWB::InterfaceRef<IPlugin> Create(const std::string& path, const CvPiPLRecord& known);

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  std::shared_ptr<KWB::Module> Load() override;
  void Free() override;
  std::u16string GetFullPath() override;
  std::u16string GetTitle() override;
  std::uint32_t GetType() override;
  std::uint32_t GetDrawType() override;
  std::uint32_t GetVersion() override;
  std::u16string GetMatchName() override;
  std::u16string GetCategory() override;
  void* GetEntryPoint(const std::u16string& name) override;
  const CvPiPLRecord* GetPiPL() override;
  const PluginResources* GetResModule() override;
  void ReleaseResModule(const PluginResources* resources) override;
  std::int32_t LoadPiPL() override;
  void SetDrawType(std::uint32_t drawType) override;

  // Test hook: how many objects are alive.
  static std::int64_t LiveCount();

 private:
  PluginImpl(std::string path, const CvPiPLRecord* known);
  ~PluginImpl() override;

  const std::string path_;
  std::atomic<std::int32_t> references_{1};
  std::atomic<std::uint32_t> drawType_{0};
  std::mutex lock_;
  // What the file says of itself. A description read again replaces the
  // current one; the old one stays until the object goes, because callers
  // may still hold pointers into it.
  struct Description {
    std::optional<PluginResources> resources;
    std::optional<CvPiPLRecord> pipl;
    bool fileRead = false;  // else `pipl` came from the cache and `resources` is not read yet
  };
  std::shared_ptr<const Description> description_;
  std::vector<std::shared_ptr<const Description>> retired_;
  std::shared_ptr<KWB::Module> module_;
};

}  // namespace QV
