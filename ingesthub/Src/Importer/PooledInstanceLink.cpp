/*
 * Wraps one ImporterInstance in a counted link and forwards opens and periods of use to it. Create
 * makes the instance and initializes it before the link exists; Open then closes, names and opens
 * it.
 */
#include "PooledInstanceLink.h"

namespace QV {

KWB::InterfaceRef<PooledInstanceLink> PooledInstanceLink::Create(
    const KWB::InterfaceRef<ImporterModule>& module, std::uint32_t fileType, std::int32_t callbackInstanceID,
    bool openThroughModule) {
  if (!module) throw KWB::NullInterfaceException();
  KWB::InterfaceRef<ImporterInstance> instance = ImporterInstance::Create();
  instance->Initialize(module, static_cast<std::int32_t>(fileType), openThroughModule, callbackInstanceID);
  // The count starts at 1, so the new reference is adopted, not added.
  return KWB::InterfaceRef<PooledInstanceLink>::Adopt(new PooledInstanceLink(std::move(instance)));
}

std::int32_t PooledInstanceLink::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t PooledInstanceLink::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<KWB::KWBUnknown*>(this);
    AddRef();
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

std::int32_t PooledInstanceLink::Open(const std::u16string& path) {
  instance_->Close();
  // Readers of the instance read its path while they work: an instance
  // opened again on its own file (a refresh) keeps it untouched.
  if (instance_->GetPath() != path) {
    instance_->SetPath(path);
    // Either separator ends the folder part: "a/b\c.mov" gives "c.mov", and a path with neither is
    // taken whole.
    const std::size_t slash = path.find_last_of(u"/\\");
    instance_->SetFileName(slash == std::u16string::npos ? path : path.substr(slash + 1));
  }
  const std::int32_t result = instance_->Open();
  // Negative results pass unchanged; callers see every other result as 0.
  return result < 0 ? result : 0;
}

std::int32_t PooledInstanceLink::UnquietPeriodBegin() {
  const std::int32_t result = instance_->UnquietPeriodBegin(1);
  return result < 0 ? result : 0;
}

}  // namespace QV
