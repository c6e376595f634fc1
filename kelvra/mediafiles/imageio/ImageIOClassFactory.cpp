#include "mediafiles/imageio/ImageIOClassFactory.h"

namespace qd::imageio {

namespace {

std::atomic<std::int32_t> g_lockCount{0};

}  // namespace

ImageIOClassFactory::ImageIOClassFactory(const com::CLSID& classId, const com::IID& interfaceId,
                                         Creator create)
    : classId_(classId), interfaceId_(interfaceId), create_(create) {}

com::HRESULT ImageIOClassFactory::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == com::IID_IClassFactory) {
    *object = static_cast<com::IClassFactory*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

std::uint32_t ImageIOClassFactory::AddRef() { return ++count_; }

std::uint32_t ImageIOClassFactory::Release() {
  const std::uint32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

com::HRESULT ImageIOClassFactory::CreateInstance(com::IUnknown* outer, const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return com::CLASS_E_NOAGGREGATION;
  if (iid != interfaceId_) return com::E_NOINTERFACE;
  *object = create_();
  return *object != nullptr ? com::S_OK : com::E_FAIL;
}

com::HRESULT ImageIOClassFactory::LockServer(int lock) {
  if (lock) {
    ++g_lockCount;
  } else {
    --g_lockCount;
  }
  return com::S_OK;
}

std::int32_t ImageIOClassFactory::LockCount() { return g_lockCount.load(); }

}  // namespace qd::imageio
