/*
 * Checks how a class id leads through the registry to a factory and on to a new object, which
 * codes the failures give, and that a later registration wins. The objects are small
 * reference-counted widgets: Kind tells which factory made one, and the live count shows whether
 * any is left over. The registry belongs to the process and hands out the registered factories
 * themselves, so these are static and outlive the test that registers them.
 */
#include <gtest/gtest.h>

#include "framework/property/ClassFactory.h"
#include "framework/property/ClassRegistry.h"
#include "framework/property/Framework.h"
#include "framework/property/FrameworkClassIds.h"
#include "framework/property/RefCounted.h"
#include "framework/property/Registrars.h"

namespace {

using qd::property::ClassFactory;

constexpr com::IID kIID_IWidget{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

class IWidget : public com::IUnknown {
 public:
  virtual int Kind() = 0;

 protected:
  // Protected and not virtual, so that outside code cannot delete an object through the interface
  // and has to release it.
  ~IWidget() = default;
};

template <int kKind>
class Widget : public IWidget, public qd::RefCounted {
 public:
  Widget() : RefCounted(1) { ++live; }
  ~Widget() override { --live; }
  com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
    if (iid == com::IID_IUnknown || iid == kIID_IWidget) {
      *object = static_cast<IWidget*>(this);
      RefCounted::AddRef();
      return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return static_cast<std::uint32_t>(RefCounted::AddRef()); }
  std::uint32_t Release() override { return static_cast<std::uint32_t>(RefCounted::Release()); }
  int Kind() override { return kKind; }
  // With two bases, the address of the object can differ from that of its IWidget part. The tests
  // cast the void pointer straight back to IWidget, so exactly that pointer must go in.
  static void* Create() { return static_cast<IWidget*>(new Widget); }
  static inline int live = 0;
};

constexpr com::CLSID kCLSID_Widget{0xABCDEF01, 0x1234, 0x5678, {9, 9, 9, 9, 9, 9, 9, 9}};
constexpr com::CLSID kCLSID_Unregistered{0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

TEST(ClassRegistryTest, CreationByClassIdAndInterfaceIdWithFailureCodes) {
  static ClassFactory factory(kCLSID_Widget, kIID_IWidget, &Widget<1>::Create);
  ASSERT_EQ(QDRegisterClassFactory(&factory.classId(), &factory), com::S_OK);

  struct Case {
    const char* what;
    com::CLSID classId;
    com::IID iid;
    bool outer;
    com::HRESULT result;
    bool gotObject;
  };
  const Case cases[] = {
      {"own interface", kCLSID_Widget, kIID_IWidget, false, com::S_OK, true},
      {"IUnknown is not accepted by the factory", kCLSID_Widget, com::IID_IUnknown, false, com::E_NOINTERFACE,
       false},
      {"another interface", kCLSID_Widget, qd::property::kIID_IXML, false, com::E_NOINTERFACE, false},
      {"aggregation", kCLSID_Widget, kIID_IWidget, true, com::CLASS_E_NOAGGREGATION, false},
      {"unknown class falls through to the platform", kCLSID_Unregistered, kIID_IWidget, false,
       com::REGDB_E_CLASSNOTREG, false},
  };
  // This object counts as live too, so the loop compares with the count taken before each case,
  // not with 0. It is on the stack and must not lose its last reference.
  Widget<1> outerObject;
  for (const Case& c : cases) {
    int before = Widget<1>::live;
    // Not null on purpose: a failing call must clear it, which the comparison with gotObject then
    // sees.
    void* object = reinterpret_cast<void*>(1);
    com::HRESULT hr = QDCoCreateInstanceEx(c.classId, c.outer ? static_cast<IWidget*>(&outerObject) : nullptr,
                                           c.iid, &object);
    EXPECT_EQ(hr, c.result) << c.what;
    EXPECT_EQ(object != nullptr, c.gotObject) << c.what;
    if (object) {
      auto* widget = static_cast<IWidget*>(object);
      EXPECT_EQ(widget->Kind(), 1);
      EXPECT_EQ(widget->Release(), 0u);  // created with one reference
    }
    EXPECT_EQ(Widget<1>::live, before) << c.what;
  }

  // Asking for the factory interface gives the factory itself.
  void* object = nullptr;
  EXPECT_EQ(QDCoCreateInstance(kCLSID_Widget, com::IID_IClassFactory, &object), com::S_OK);
  EXPECT_EQ(object, static_cast<com::IClassFactory*>(&factory));
  // Gives back the reference taken by the call above; the 1 that remains is the factory's own.
  EXPECT_EQ(factory.Release(), 1u);
  EXPECT_EQ(factory.QueryInterface(kIID_IWidget, &object), com::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory.QueryInterface(com::IID_IUnknown, &object), com::S_OK);
  factory.Release();

  // The lock count is shared by all factories, so only the change is compared.
  int locks = ClassFactory::ServerLockCount();
  factory.LockServer(1);
  EXPECT_EQ(ClassFactory::ServerLockCount(), locks + 1);
  factory.LockServer(0);
  EXPECT_EQ(ClassFactory::ServerLockCount(), locks);
}

TEST(ClassRegistryTest, LaterRegistrationOfAClassIdWins) {
  static ClassFactory first(kCLSID_Widget, kIID_IWidget, &Widget<1>::Create);
  static ClassFactory second(kCLSID_Widget, kIID_IWidget, &Widget<2>::Create);
  // Both factories carry the same class id, so only the kind of the created object tells which
  // entry the lookup chose.
  QDRegisterClassFactory(&first.classId(), &first);
  QDRegisterClassFactory(&second.classId(), &second);
  void* object = nullptr;
  ASSERT_EQ(QDCoCreateInstance(kCLSID_Widget, kIID_IWidget, &object), com::S_OK);
  EXPECT_EQ(static_cast<IWidget*>(object)->Kind(), 2);
  static_cast<IWidget*>(object)->Release();
}

void RegisterWidgetClass() {
  static ClassFactory factory(kCLSID_Widget, kIID_IWidget, &Widget<3>::Create);
  // A function-local static is initialized once, so a second call of the registrar adds no entry.
  static const com::HRESULT registered = QDRegisterClassFactory(&factory.classId(), &factory);
  (void)registered;
}

// The filler takes kCLSID_Unregistered, which the creation test needs to be unknown in the parent
// process. kCLSID_QDXML must have no factory yet: a registered class asked for a wrong interface
// gives E_NOINTERFACE, not the REGDB_E_CLASSNOTREG expected here.
TEST(ClassRegistryTest, RegistrarRegistersOnceAndTheRegistryHoldsSixtyFour) {
  // In a child process: filling the registry is for good.
  EXPECT_EXIT(
      {
        std::uint32_t start = QDClassFactoryCount();
        RegisterWidgetClass();
        RegisterWidgetClass();
        bool once = QDClassFactoryCount() == start + 1;
        static ClassFactory filler(kCLSID_Unregistered, kIID_IWidget, &Widget<4>::Create);
        while (QDClassFactoryCount() < 64) QDRegisterClassFactory(&filler.classId(), &filler);
        static ClassFactory late(qd::property::kCLSID_QDXML, kIID_IWidget, &Widget<5>::Create);
        bool full = QDRegisterClassFactory(&late.classId(), &late) == com::E_FAIL;
        void* object = reinterpret_cast<void*>(1);
        bool fellThrough = QDCoCreateInstance(qd::property::kCLSID_QDXML, kIID_IWidget, &object) ==
                               com::REGDB_E_CLASSNOTREG &&
                           object == nullptr;
        std::exit(once && full && fellThrough ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FrameworkStartTest, InitializeAndRegistrarsAndErrorFunnel) {
  const char* argv[] = {""};
  EXPECT_EQ(QDInitialize(0, argv), 0);
  qd::property::RegisterFrameworkClasses();
  qd::property::RegisterFrameworkClasses();
  // The code has its top bit set, so it is negative as a signed 32-bit number. It comes back
  // unchanged, which lets callers report and return an error in one statement.
  EXPECT_EQ(QDReportError(static_cast<std::int32_t>(0xC6670001u), __FILE__, __LINE__, "bad %s", "thing"),
            static_cast<std::int32_t>(0xC6670001u));
  // Ties the constant to its text form, so a mistyped field would show.
  EXPECT_TRUE(QDIsEqualGuid(qd::property::kCLSID_QDPropertySet,
                            *com::GUID::FromString("{5EE9F454-B1B5-440B-91AC-9ACE91DC4790}")));
  EXPECT_FALSE(QDIsEqualGuid(qd::property::kCLSID_QDPropertySet, qd::property::kIID_IPropertySet));
}

}  // namespace
