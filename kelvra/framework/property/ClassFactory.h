#pragma once

#include <cstdint>

#include "com/Unknown.h"

namespace qd::property {

// The factory of one framework class: it creates objects of the class as the
// class's own interface only. The four framework factories are function-static
// instances that live for the whole process; a registrar looks like
//
//   void RegisterQDPropertySetClass() {
//     static ClassFactory factory(kCLSID_QDPropertySet, kIID_IPropertySet, &CreatePropertySet);
//     static const com::HRESULT registered = QDRegisterClassFactory(&factory.classId(), &factory);
//     (void)registered;
//   }
//
// so that a second call registers nothing.
class ClassFactory : public com::IClassFactory {
 public:
  // Returns a new object as the class's interface with one reference, or null
  // when memory runs out.
  using Creator = void* (*)();

  ClassFactory(const com::CLSID& classId, const com::IID& interfaceId, Creator create);
  virtual ~ClassFactory() = default;

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  // A release that reaches zero deletes the factory; static instances keep
  // their first reference and never get there.
  std::uint32_t Release() override;
  com::HRESULT CreateInstance(com::IUnknown* outer, const com::IID& iid, void** object) override;
  com::HRESULT LockServer(int lock) override;

  const com::CLSID& classId() const { return classId_; }

  // The process-wide server lock count that LockServer changes.
  static std::int32_t ServerLockCount();

 private:
  // Plain counts, as the framework's factories are used from one thread.
  std::uint32_t count_ = 1;
  com::CLSID classId_;
  com::IID interfaceId_;
  Creator create_;
};

}  // namespace qd::property
