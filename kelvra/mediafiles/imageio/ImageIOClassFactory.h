#pragma once

#include <atomic>
#include <cstdint>

#include "com/Unknown.h"

namespace qd::imageio {

// The class factory of the manager and of each codec: it answers its one
// interface id with an object from `create` (null when that failed), refuses
// aggregation and every other interface.
class ImageIOClassFactory : public com::IClassFactory {
 public:
  // Returns a new reference as the factory's interface, or null.
  using Creator = void* (*)();

  ImageIOClassFactory(const com::CLSID& classId, const com::IID& interfaceId, Creator create);
  virtual ~ImageIOClassFactory() = default;

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  com::HRESULT CreateInstance(com::IUnknown* outer, const com::IID& iid, void** object) override;
  com::HRESULT LockServer(int lock) override;

  const com::CLSID& classId() const { return classId_; }

  // The process-wide count LockServer changes.
  static std::int32_t LockCount();

 private:
  std::atomic<std::uint32_t> count_{1};
  com::CLSID classId_;
  com::IID interfaceId_;
  Creator create_;
};

}  // namespace qd::imageio
