#pragma once

#include "framework/property/ClassFactory.h"

namespace qd::imageio {

// The class factory of the manager and of each codec: the framework's class
// factory, except that an object that cannot be made is E_FAIL and the
// factory answers its one interface id only.
class ImageIOClassFactory : public property::ClassFactory {
 public:
  using ClassFactory::ClassFactory;

  com::HRESULT CreateInstance(com::IUnknown* outer, const com::IID& iid, void** object) override;
};

}  // namespace qd::imageio
