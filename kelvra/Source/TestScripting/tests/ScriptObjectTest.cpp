/*
 * Runs short scripts through a ScriptEngine against an object written in C++ and compares the text
 * that comes back. The fixture registers a Probe as "obj"; a script's call passes the validators
 * given at registration, reaches a Probe method, and its result returns through Run as UTF-8. One
 * engine serves a whole test, so variables made in one Run are there in the next. Later tests
 * register, unregister and invalidate objects between runs and expect error numbers: 56 for a name
 * that no longer has an item, 45 for an object that has been cut off or destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/TestScripting/ScriptEngine.h"
#include "Source/TestScripting/ScriptItemMakers.h"
#include "Source/TestScripting/ScriptObjectImpl.h"
#include "yulcore/Utf16.h"

namespace kelvra::testengine {
namespace {

// A script object with one method of each argument shape.
class Probe : public ScriptObject {
 public:
  // Each method item carries one validator per parameter, in parameter order. The validators
  // decide whether a script's arguments are accepted, so the methods below do no checking of their
  // own.
  Probe() {
    RegisterItem(MakeReadOnlyPropertyItem("label", &Probe::Label, this));
    RegisterItem(
        MakeMethodItem("two", &Probe::Two, this, ValidateIn<yulcore::UTF16String>(), ValidateIn<long>()));
    RegisterItem(MakeMethodItem("join", &Probe::Join, this, ValidateIn<std::vector<yulcore::UTF16String>>()));
    RegisterItem(MakeMethodItem("sum", &Probe::Sum, this, ValidateIn<std::vector<long>>()));
    RegisterItem(
        MakeMethodItem("count", &Probe::Count, this, ValidateIn<std::vector<yulcore::UTF16String>>()));
    RegisterItem(MakeMethodItem("echo", &Probe::Echo, this, ValidateIn<long>()));
    RegisterItem(MakeMethodItem("uecho", &Probe::UEcho, this, ValidateIn<unsigned long>()));
    RegisterItem(MakeMethodItem("flag", &Probe::Flag, this, ValidateIn<bool>()));
    // Shares Echo with "echo"; the difference is the 9 handed to the validator, which stands in
    // when the script leaves the argument out. So withDefault() gives 9 and withDefault(4) gives
    // 4.
    RegisterItem(MakeMethodItem("withDefault", &Probe::Echo, this, ValidateIn<long>(9)));
    RegisterItem(MakeMethodItem("spawn", &Probe::Spawn, this));
  }
  ScriptObject::Ptr Spawn() { return spawned; }
  // Empty until a test fills it. Spawn hands out whatever is here, so a test can drop this
  // reference later and leave the script holding the object.
  ScriptObject::Ptr spawned;
  yulcore::UTF16String Label() { return u"probe"; }
  // The number is printed after its conversion to long, which makes the cut visible: 3.9 gives
  // "take:3". The counter tells whether a refused call got this far.
  yulcore::UTF16String Two(const yulcore::UTF16String& text, long n) {
    ++calls;
    return text + u":" + yulcore::ToUTF16(std::to_string(n));
  }
  // Ends each part with a semicolon instead of putting it between parts, so the element count can
  // be read from the text: a lone string 'solo' arrives as a vector of one and gives "solo;".
  yulcore::UTF16String Join(const std::vector<yulcore::UTF16String>& parts) {
    yulcore::UTF16String out;
    for (const auto& p : parts) out += p + u";";
    return out;
  }
  long Sum(const std::vector<long>& values) {
    long s = 0;
    for (long v : values) s += v;
    return s;
  }
  long Count(const std::vector<yulcore::UTF16String>& parts) { return static_cast<long>(parts.size()); }
  long Echo(long value) { return value; }
  unsigned long UEcho(unsigned long value) { return value; }
  // Returns the opposite, so the expected "true" for flag(false) cannot come from an argument
  // merely handed back.
  bool Flag(bool value) { return !value; }
  int calls = 0;
};

// Holds one engine and one probe per test. The engine is declared first, so it is built first, and
// at the end the test's reference to the probe is dropped before its reference to the engine.
class ScriptObjectTest : public ::testing::Test {
 protected:
  ScriptObjectTest() : engine_(new ScriptEngine("test")), probe_(new Probe()) {
    engine_->RegisterScriptObject("obj", probe_);
  }
  std::string Run(const std::string& text) {
    return yulcore::ToUTF8(engine_->ProcessJaxtel(yulcore::ToUTF16(text)));
  }
  boost::intrusive_ptr<ScriptEngine> engine_;
  boost::intrusive_ptr<Probe> probe_;
};

// What Run returns when a script does not catch a refused argument list. A script that does catch
// it sees the number 20 instead.
constexpr const char* kBadArguments = "Error: Error - Bad argument list.";

TEST_F(ScriptObjectTest, ArgumentsAreCheckedAndConverted) {
  struct Case {
    const char* script;
    std::string expected;
  };
  // Numbers are cut toward zero: sum([1, 2, 3.5]) is 1 + 2 + 3 = 6. For a long, values above
  // 2147483647 and up to 4294967295 wrap by 4294967296, so 4294967295 becomes -1, while 4294967296
  // and -2147483649 are refused. Strings and booleans are not turned into numbers, nor 0 into a
  // boolean. A list is cut at 1000 elements without an error. Writing to the read-only label is
  // ignored silently, while an unknown name becomes a property of its own.
  const std::vector<Case> cases = {
      {"obj.label", "probe"},
      {"obj.two('take', 3)", "take:3"},
      {"obj.two('take', 3.9)", "take:3"},
      {"obj.two('take', -3.9)", "take:-3"},
      {"obj.two('take')", kBadArguments},
      {"obj.two()", kBadArguments},
      {"obj.two(5, 1)", kBadArguments},
      {"obj.two('take', '5')", kBadArguments},
      {"obj.two('take', true)", kBadArguments},
      {"try { obj.two('take') } catch (e) { e.number }", "20"},
      {"obj.join('solo')", "solo;"},
      {"obj.join(['a', 'b'])", "a;b;"},
      {"obj.join(['a', 1])", kBadArguments},
      {"obj.join(7)", kBadArguments},
      {"obj.join({})", kBadArguments},
      {"var big = []; for (var i = 0; i < 1001; i++) big.push('s' + i); obj.count(big)", "1000"},
      {"obj.sum([1, 2, 3.5])", "6"},
      {"obj.sum(4)", "4"},
      {"obj.sum([1, NaN])", kBadArguments},
      {"obj.echo(-1)", "-1"},
      {"obj.echo(2147483647)", "2147483647"},
      {"obj.echo(2147483648)", "-2147483648"},
      {"obj.echo(4294967295)", "-1"},
      {"obj.echo(4294967296)", kBadArguments},
      {"obj.echo(-2147483649)", kBadArguments},
      {"obj.echo(NaN)", kBadArguments},
      {"obj.echo(Infinity)", kBadArguments},
      {"obj.echo(-Infinity)", kBadArguments},
      {"obj.echo(1e300)", kBadArguments},
      {"obj.uecho(4294967295)", "4294967295"},
      {"obj.uecho(-1)", kBadArguments},
      {"obj.flag(false)", "true"},
      {"obj.flag(0)", kBadArguments},
      {"obj.withDefault()", "9"},
      {"obj.withDefault(4)", "4"},
      {"obj.note = 'kept'; obj.note", "kept"},
      {"obj.label = 'changed'; obj.label", "probe"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
  // Only the calls with 3, 3.9 and -3.9 may reach Two; the refused ones must fail before the
  // method runs.
  EXPECT_EQ(probe_->calls, 3);
}

TEST_F(ScriptObjectTest, ChildrenAreCaseSensitiveAndNamesKeepTheirIds) {
  ScriptObject::Ptr kid(new Probe());
  probe_->RegisterChildObject("kid", kid);
  EXPECT_EQ(probe_->GetChildObject("kid"), kid);
  EXPECT_FALSE(probe_->GetChildObject("Kid"));
  EXPECT_EQ(Run("obj.kid.label + ' ' + typeof obj.Kid"), "probe undefined");
  // The id is read while the child is registered, to be compared after the name has gone and come
  // back. The type is needed by the call but not checked.
  std::int32_t id = 0;
  std::int32_t type = 0;
  ASSERT_EQ(probe_->GetImpl()->GetPropertyManager().getIDForName("kid", id, type), 0);
  probe_->UnregisterChildObject("kid");
  EXPECT_EQ(kid->GetParent(), nullptr);
  // A name that was once registered gives error 56 when its child is gone, unlike obj.Kid above,
  // which was never known and is undefined.
  EXPECT_EQ(Run("try { obj.kid } catch (e) { e.number }"), "56");
  probe_->RegisterChildObject("kid", kid);
  std::int32_t again = 0;
  ASSERT_EQ(probe_->GetImpl()->GetPropertyManager().getIDForName("kid", again, type), 0);
  EXPECT_EQ(again, id);
  // The child was invalidated when it was unregistered: the new
  // registration reaches the name, the old object stays cut off.
  EXPECT_EQ(Run("try { obj.kid.label } catch (e) { e.number }"), "45");
}

TEST_F(ScriptObjectTest, AValueInUseFollowsItsChildrenAndItsInvalidation) {
  // `k` is one value of the object, used again and again.
  EXPECT_EQ(Run("var k = obj; k.echo(1) + k.echo(2)"), "3");
  ScriptObject::Ptr kid(new Probe());
  probe_->RegisterChildObject("kid", kid);
  EXPECT_EQ(Run("k.kid.label + ' ' + typeof k.Kid"), "probe undefined");
  probe_->UnregisterChildObject("kid");
  // The two calls before it show that k itself still works; losing a child takes away that one
  // name and leaves the value usable.
  EXPECT_EQ(Run("k.echo(1); k.echo(1); try { k.kid } catch (e) { e.number }"), "56");
  probe_->Invalidate();
  EXPECT_EQ(Run("try { k.echo(1) } catch (e) { e.number }"), "45");
  EXPECT_EQ(Run("try { k.label } catch (e) { e.number }"), "45");
  // Validity comes before the name lookup: even a name the object never had gives 45 once the
  // object is invalidated.
  EXPECT_EQ(Run("try { k.other } catch (e) { e.number }"), "45");
}

TEST_F(ScriptObjectTest, UnregisteringASharedNameRemovesTheLowerIdOnly) {
  ScriptItemPtr first = MakeReadOnlyPropertyItem("first", &Probe::Label, probe_.get());
  ScriptItemPtr second = MakeReadOnlyPropertyItem("second", &Probe::Label, probe_.get());
  probe_->RegisterItem(first);
  probe_->RegisterItem(second);
  // Renaming after registration leaves two items called "first", while scripts can still reach the
  // second one under the name it was registered with.
  second->SetName("first");
  // Taken after the rename, so the difference measures the unregistration alone.
  const std::size_t before = probe_->GetImpl()->GetItemMap()->Size();
  probe_->UnregisterItem(std::string("first"));
  EXPECT_EQ(probe_->GetImpl()->GetItemMap()->Size(), before - 1);
  EXPECT_EQ(Run("try { obj.first } catch (e) { e.number }"), "56");
  EXPECT_EQ(Run("obj.second"), "probe");
}

TEST_F(ScriptObjectTest, TheSameChildRegisteredAgainUnderItsNameStaysUsable) {
  ScriptObject::Ptr kid(new Probe());
  probe_->RegisterChildObject("kid", kid);
  // The child map holds the only reference while the call runs.
  ScriptObject* raw = kid.get();
  kid.reset();
  // Replacing a child with itself must not invalidate it. Going through UnregisterChildObject
  // first would, and the label below would then give error 45.
  probe_->RegisterChildObject("kid", probe_->GetChildObject("kid"));
  EXPECT_EQ(probe_->GetChildObject("kid").get(), raw);
  EXPECT_EQ(Run("obj.kid.label"), "probe");
}

TEST_F(ScriptObjectTest, ALiveObjectKeptPastItsObjectsEndIsError45) {
  ScriptObject::Ptr kid(new Probe());
  probe_->RegisterChildObject("kid", kid);
  EXPECT_EQ(Run("var kept = obj.kid; var two = kept.two; kept.label"), "probe");
  ZqCore::LiveObject* live = kid->GetLiveObj();
  // This reference keeps the live object in existence after the script object is destroyed, so the
  // direct calls further down have something to call. It is paired with the release at the end.
  live->addRef();
  std::int32_t id = 0;
  std::int32_t type = 0;
  // The id has to be fetched while the object is still valid, because it is used after the
  // object's end.
  ASSERT_EQ(live->getPropertyManager()->getIDForName("label", id, type), 0);
  probe_->UnregisterChildObject("kid");
  kid.reset();  // the object is gone; scripts and this test still hold its live object
  EXPECT_EQ(Run("try { kept.label } catch (e) { e.number }"), "45");
  // A method taken out of its object does not keep that object usable: calling it later gives the
  // same 45.
  EXPECT_EQ(Run("try { two('a', 1) } catch (e) { e.number }"), "45");
  // Even an engine that asks without looking at validity reaches no item.
  ZqCore::Variant result;
  ZqCore::Error error;
  EXPECT_EQ(live->get(id, result, error), 45);
  ZqCore::Array args;
  EXPECT_EQ(live->call(id, args, result, error), 45);
  live->release();
}

TEST_F(ScriptObjectTest, LifetimeHandedToTheEngineEndsWithTheScriptsValue) {
  // Counts its living instances in the test's own variable, which is declared before the pointer
  // to the object and so outlives it.
  struct Counted : Probe {
    explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
    ~Counted() override { --*alive_; }
    int* alive_;
  };
  int alive = 0;
  boost::intrusive_ptr<Counted> handed(new Counted(&alive));
  probe_->spawned = handed;
  EXPECT_EQ(Run("var h = obj.spawn(); h.label"), "probe");
  // The references are dropped one by one. After the reset of handed, the script variable h is
  // what leads to the object, and alive staying at 1 shows that its live object now owns it.
  probe_->spawned.reset();
  handed->GiveLifetimeManagementToJaxtelObject();
  handed.reset();
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(Run("h.label"), "probe");
  engine_.reset();  // the engine lets the live object go, and with it the object
  EXPECT_EQ(alive, 0);
}

TEST(ValidateOutTest, IntegersKeepTheirSign) {
  ZqCore::Variant v;
  EXPECT_EQ(ValidateOut(-1L, &v)->getDouble(), -1.0);
  EXPECT_EQ(ValidateOut(4294967295UL, &v)->getDouble(), 4294967295.0);
  EXPECT_EQ(ValidateOut(std::vector<float>{1.5f, -2.0f}, &v)->toString(), u"1.5,-2");
}

}  // namespace
}  // namespace kelvra::testengine
