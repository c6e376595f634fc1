/*
 * Drives the script engine end to end: each test creates an engine of its own, runs script text
 * through it and compares the answer as text. Native objects reach the scripts through a component
 * added to the engine's global object, so a name in a script travels from the component's get() to
 * the object's get() or call(). The tests keep a reference of their own to each native object,
 * destroy the engine while object and component still exist, and release last. Where the reference
 * count is checked, 1 means that the heap has given back everything it held. Scripts run on one
 * engine share their globals, so the order of the evaluations within a test matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Jaxtel/ZqDebug.h"
#include "Jaxtel/ZqScript.h"

namespace {

// Gives either the result's text or the error's text, so a script that fails shows its message in
// the mismatch of the calling EXPECT_EQ. The error is cleared before returning, so it does not
// stay on the engine for the next evaluation.
std::u16string Eval(ZqScript::Engine& engine, const std::u16string& text) {
  ZqCore::Variant result;
  if (!engine.evaluate(ZqCore::String(text), &result, 0, 1, 0, 0, 0)) {
    std::u16string error = engine.getError().getFullText();
    engine.clearError();
    return error;
  }
  return result.toString();
}

// A live object with one property (id 1, "answer") and one method (id 2,
// "add") that counts its calls.
class Counter : public ZqCore::LiveObject {
 public:
  // The base is built before manager_, so it gets nullptr here and the manager is handed over in
  // the body, once it exists. The ids registered here are the ones get() and call() receive.
  Counter() : ZqCore::LiveObject(nullptr, true) {
    manager_.registerProperty("answer", 1, 0x10001, nullptr);
    manager_.registerProperty("add", 2, 0x10005, nullptr);
    setPropertyManager(&manager_);
  }
  int get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) override {
    if (id == 1) {
      result.setDouble(42);
      return setError(0, id, &error, false);
    }
    // Any id but 1 is answered with code 56, and the result is left untouched.
    return setError(56, id, &error, false);
  }
  int call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
           ZqCore::Error& error) override {
    // The argument count is checked before args is indexed. A refused call is not counted either,
    // so calls holds only the additions really made.
    if (id != 2 || args.length() != 2) return setError(56, id, &error, false);
    ++calls;
    result.setDouble(args[0].getDouble() + args[1].getDouble());
    return setError(0, id, &error, false);
  }
  int calls = 0;

 private:
  // The object is given this manager's address, so the manager has to live as long as the object;
  // being a member ensures that.
  ZqCore::LivePropertyManager manager_;
};

// Publishes one native object to scripts under the global name "counter", whatever its class. It
// takes no reference of its own: the test that creates it must keep the object alive.
class Globals : public ZqCore::LiveComponent {
 public:
  explicit Globals(ZqCore::LiveObject* object) : object_(object) {
    manager_.registerProperty("counter", 7, 0x10001, nullptr);
    setPropertyManager(&manager_);
  }
  int get(ZqCore::LiveObject*, std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) override {
    // Every read of the global puts the object into the caller's result anew. Another id would
    // still report 0, with the result unchanged.
    if (id == 7) result.setLiveObject(object_, 0);
    return setError(0, id, &error, false);
  }

 private:
  ZqCore::LiveObject* object_;
  ZqCore::LivePropertyManager manager_;
};

TEST(JaxtelEngine, LiveObjectsReachTheProgramAndInvalidationCutsThemOff) {
  std::unique_ptr<ZqScript::Engine> engine(ZqScript::Engine::createEngine(0x10000));
  auto* counter = new Counter();
  // This reference belongs to the test. It keeps the object alive after the engine is gone, so
  // that its count can still be read.
  counter->addRef();
  Globals globals(counter);
  static_cast<ZqScript::LiveObjectAPI*>(engine->getAPI(ZqScript::kAPILive))
      ->getGlobalObject()
      ->addComponent(&globals);

  // The name `counter` arrives at Globals::get as id 7, then `answer` at Counter::get as id 1. The
  // double 42 comes out as "42", without decimals.
  EXPECT_EQ(Eval(*engine, u"counter.answer"), u"42");
  EXPECT_EQ(Eval(*engine, u"counter.add(2, 3)"), u"5");
  // Asking for the type of a method must not call it; the count of 1 checked below covers this
  // line too.
  EXPECT_EQ(Eval(*engine, u"typeof counter.add"), u"function");
  // `note` is not a registered name. The script's own property must survive although `counter` is
  // read afresh for the second statement.
  EXPECT_EQ(Eval(*engine, u"counter.note = 'kept'; counter.note"), u"kept");
  // Writing to a registered property neither throws nor hides the native value: the next read
  // still goes to get() and finds 42.
  EXPECT_EQ(Eval(*engine, u"counter.answer = 1; counter.answer"), u"42");
  EXPECT_EQ(Eval(*engine, u"'add' in counter"), u"true");
  EXPECT_EQ(counter->calls, 1);
  // The object and its method are kept in two globals for the checks after invalidation. The
  // closing 1 makes the evaluation's result a plain number instead of one of them.
  EXPECT_EQ(Eval(*engine, u"var kept = counter; var f = counter.add; 1"), u"1");
  counter->invalidate();
  // Both the kept value and the kept method must now throw an error numbered 45. The script
  // catches it itself, so Eval sees an ordinary result.
  EXPECT_EQ(Eval(*engine, u"try { kept.answer } catch (e) { e.number }"), u"45");
  EXPECT_EQ(Eval(*engine, u"try { f(1, 2) } catch (e) { e.number }"), u"45");
  // Still 1: f(1, 2) was turned away before it reached Counter::call.
  EXPECT_EQ(counter->calls, 1);
  // globals is declared after engine and would be destroyed before it at the end of the scope.
  // Resetting here takes the heap down while the component still exists, and before the count is
  // read.
  engine.reset();
  // Every reference the heap held is given back with it.
  EXPECT_EQ(counter->refCount(), 1);
  counter->release();
}

// Argument lists and results are reused from call to call: a value set to
// nothing, null, a flag or a number lets go of whatever it held, and so
// does a value moved from.
TEST(JaxtelEngine, ScalarValuesLetGoOfWhatTheyHeld) {
  std::unique_ptr<ZqScript::Engine> engine(ZqScript::Engine::createEngine(0x10000));
  auto* counter = new Counter();
  // The test's reference makes 1 the resting count; holdsNothing compares against it to notice a
  // reference that a Variant failed to give back.
  counter->addRef();
  ZqCore::Array items;
  items.setLength(2);
  // One way to fill a Variant with something it has to hold. std::function is needed because some
  // of the lambdas capture locals; the setters below capture nothing and fit a plain function
  // pointer.
  struct Holder {
    const char* what;
    std::function<void(ZqCore::Variant&)> fill;
  };
  const std::vector<Holder> holders = {
      {"text", [](ZqCore::Variant& v) { v.setString(u"text"); }},
      {"array", [&](ZqCore::Variant& v) { v.setArray(items); }},
      {"live object", [&](ZqCore::Variant& v) { v.setLiveObject(counter, 0); }},
      {"script object",
       [&](ZqCore::Variant& v) {
         // The parentheses make {a: 1} an object; without them it would be a block with a label,
         // and the result the number 1. A failing ASSERT leaves only this lambda, not the test.
         ASSERT_TRUE(engine->evaluate(ZqCore::String("({a: 1})"), &v, 0, 1, 0, 0, 0));
       }},
  };
  struct Setter {
    void (*set)(ZqCore::Variant&);
    int kind;
    const char16_t* text;
  };
  const Setter setters[] = {
      {[](ZqCore::Variant& v) { v.setUndefined(); }, ZqCore::Variant::kUndefined, u"undefined"},
      {[](ZqCore::Variant& v) { v.setNull(); }, ZqCore::Variant::kNull, u"null"},
      {[](ZqCore::Variant& v) { v.setBool(true); }, ZqCore::Variant::kBool, u"true"},
      {[](ZqCore::Variant& v) { v.setDouble(-0.5); }, ZqCore::Variant::kNumber, u"-0.5"},
  };
  // Asks all four getters, not just the one matching what was filled in, so a leftover in any of
  // them shows up.
  const auto holdsNothing = [&](const ZqCore::Variant& v, const std::string& what) {
    EXPECT_TRUE(v.getString().empty()) << what;
    EXPECT_EQ(v.getArray(), nullptr) << what;
    EXPECT_EQ(v.getLiveObject(), nullptr) << what;
    EXPECT_EQ(v.getEngineObject(), nullptr) << what;
    EXPECT_EQ(counter->refCount(), 1) << what;
  };
  for (const Holder& holder : holders) {
    for (const Setter& setter : setters) {
      // A new Variant for each pair of holder and setter, so nothing carries over from the pair
      // before.
      ZqCore::Variant value;
      holder.fill(value);
      setter.set(value);
      EXPECT_EQ(value.getType(), setter.kind) << holder.what;
      EXPECT_EQ(value.toString(), setter.text) << holder.what;
      holdsNothing(value, std::string(holder.what) + " then " + ZqCore::ToEngineText(setter.text));
    }
    ZqCore::Variant from;
    holder.fill(from);
    // Noted before the move, because afterwards `from` reports undefined.
    const int kind = from.getType();
    {
      // The inner block tries the move constructor here and the move assignment further down. It
      // also ends the lives of `to` and `again`: after both moves `again` is what holds the live
      // object, so the count is back at 1 only past the closing brace.
      ZqCore::Variant to(std::move(from));
      EXPECT_EQ(to.getType(), kind) << holder.what;
      EXPECT_EQ(from.getType(), ZqCore::Variant::kUndefined) << holder.what;
      EXPECT_TRUE(from.getString().empty() && from.getArray() == nullptr && from.getLiveObject() == nullptr &&
                  from.getEngineObject() == nullptr)
          << holder.what << " moved away";
      ZqCore::Variant again;
      again = std::move(to);
      EXPECT_EQ(again.getType(), kind) << holder.what;
      EXPECT_EQ(to.getType(), ZqCore::Variant::kUndefined) << holder.what;
    }
    holdsNothing(from, std::string(holder.what) + " after its moves");
  }
  // The Variants that held a script object ended with the loop, so none of them outlives the heap
  // it points into.
  engine.reset();
  EXPECT_EQ(counter->refCount(), 1);
  counter->release();
}

// A value held by a script and used again and again reaches its object's
// members without the proxy asking for each name; it must still follow
// every change of the object's names.
TEST(JaxtelEngine, AValueUsedInALoopFollowsItsObjectsNames) {
  // Declares its names fixed and yet gains some later, through grow() or from the test. That is
  // the difficult case for an engine that remembers names.
  struct Fixed : ZqCore::LiveObject {
    Fixed() : ZqCore::LiveObject(nullptr, true) {
      manager.registerProperty("answer", 1, 0x10001, nullptr);
      manager.registerProperty("add", 2, 0x10005, nullptr);
      manager.registerProperty("grow", 3, 0x10005, nullptr);
      setPropertyManager(&manager);
      setFixedNames(true);
    }
    int get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) override {
      if (id == 1) {
        // Only reads of `answer` are counted; ids 4 and 5 are not, which is why the step that
        // reads `k.grown` expects 0.
        ++reads;
        result.setDouble(42);
      } else if (id == 4 || id == 5) {
        result.setString(id == 4 ? u"grown" : u"later");
      } else {
        return setError(56, id, &error, false);
      }
      return setError(0, id, &error, false);
    }
    int call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
             ZqCore::Error& error) override {
      if (id == 3) {
        // A name that appears while the script runs.
        manager.registerProperty("grown", 4, 0x10001, nullptr);
        result.setNull();
      } else if (id == 2 && args.length() == 2) {
        result.setDouble(args[0].getDouble() + args[1].getDouble());
      } else {
        return setError(56, id, &error, false);
      }
      return setError(0, id, &error, false);
    }
    ZqCore::LivePropertyManager manager;
    int reads = 0;
  };
  std::unique_ptr<ZqScript::Engine> engine(ZqScript::Engine::createEngine(0x10000));
  auto* fixed = new Fixed();
  fixed->addRef();
  Globals globals(fixed);
  static_cast<ZqScript::LiveObjectAPI*>(engine->getAPI(ZqScript::kAPILive))
      ->getGlobalObject()
      ->addComponent(&globals);
  // `counter` gives a new value at every read; `k` is one value, used again.
  const char16_t* const kUse = u"k.add(1, 1); k.add(1, 1); ";
  // The steps run in order on one engine and build on each other: the first sets `k`, and the
  // fourth sets the `note` that later ones read.
  struct Step {
    std::u16string script;
    std::u16string expected;
    int reads;  // the object's property reads the step makes
  };
  // `k.answer + k.answer` has to give 84 with two reads: the way to the member may be remembered,
  // its value may not. `k.add === k.add` asks for the same function each time. In the eighth step
  // the deletes take nothing away, so the parts "function", 42 and "kept" join to "function42kept"
  // with a single read.
  const std::vector<Step> steps = {
      {u"var k = counter; k.add(1, 2) + k.add(3, 4)", u"10", 0},
      {u"k.answer + k.answer", u"84", 2},
      {u"k.add === k.add", u"true", 0},
      {u"counter.note = 'kept'; k.note", u"kept", 0},
      {std::u16string(kUse) + u"k.answer + k.note", u"42kept", 1},
      {u"k.again = 1; counter.again + k.answer", u"43", 1},
      {std::u16string(kUse) + u"k.grow(); k.grown", u"grown", 0},
      {std::u16string(kUse) +
           u"delete k.add; delete k.answer; delete k.note; typeof k.add + k.answer + k.note",
       u"function42kept", 1},
      {u"'add' in k && 'note' in k && !('nothing' in k)", u"true", 0},
  };
  for (const Step& step : steps) {
    // reads runs on over all steps, so each step is judged by the difference.
    const int before = fixed->reads;
    EXPECT_EQ(Eval(*engine, step.script), step.expected) << ZqCore::String(step.script).utf8();
    EXPECT_EQ(fixed->reads - before, step.reads) << ZqCore::String(step.script).utf8();
  }
  // Changed between two scripts.
  EXPECT_EQ(Eval(*engine, std::u16string(kUse) + u"typeof k.later"), u"undefined");
  // The script just before found no `later`. Registering it now checks that this miss is not
  // remembered: the next script must reach get() with id 5.
  fixed->manager.registerProperty("later", 5, 0x10001, nullptr);
  EXPECT_EQ(Eval(*engine, u"k.later"), u"later");
  fixed->invalidate();
  // After invalidation even an unknown name throws 45, where a live object would give undefined,
  // and so does a typeof on a known method.
  EXPECT_EQ(Eval(*engine, u"try { k.nothing } catch (e) { e.number }"), u"45");
  EXPECT_EQ(Eval(*engine, u"try { typeof k.add } catch (e) { e.number }"), u"45");
  EXPECT_EQ(Eval(*engine, u"try { k.answer } catch (e) { e.number }"), u"45");
  engine.reset();
  EXPECT_EQ(fixed->refCount(), 1);
  fixed->release();
}

// Guards against a method function being tied to the value it was read from, or being handed on to
// another object once that value is collected.
TEST(JaxtelEngine, MethodsKeptPastTheirValueStillCallTheirOwnObject) {
  // "add" answers the object's tag with the sum.
  struct Tagged : ZqCore::LiveObject {
    explicit Tagged(double t) : ZqCore::LiveObject(nullptr, true), tag(t) {
      manager.registerProperty("add", 2, 0x10005, nullptr);
      setPropertyManager(&manager);
      setFixedNames(true);
    }
    int call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
             ZqCore::Error& error) override {
      // Both arguments are read without a length check, so scripts here must pass two. The id
      // needs no check, as one name is registered.
      result.setDouble(tag + args[0].getDouble() + args[1].getDouble());
      return setError(0, id, &error, false);
    }
    ZqCore::LivePropertyManager manager;
    double tag;
  };
  // Publishes the two objects as the globals `a` and `b`. It holds plain pointers and takes no
  // references.
  struct Two : ZqCore::LiveComponent {
    Two(ZqCore::LiveObject* a, ZqCore::LiveObject* b) : a_(a), b_(b) {
      manager_.registerProperty("a", 1, 0x10001, nullptr);
      manager_.registerProperty("b", 2, 0x10001, nullptr);
      setPropertyManager(&manager_);
    }
    int get(ZqCore::LiveObject*, std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) override {
      result.setLiveObject(id == 1 ? a_ : b_, 0);
      return setError(0, id, &error, false);
    }
    ZqCore::LiveObject* a_;
    ZqCore::LiveObject* b_;
    ZqCore::LivePropertyManager manager_;
  };
  std::unique_ptr<ZqScript::Engine> engine(ZqScript::Engine::createEngine(0x10000));
  // The tags tell which object answered. In the script below the last pass has i = 199, which is
  // odd and picks `a`: 1000 + 199 + 0 = 1199. The kept f(1, 2) must give 1003; 2003 would mean it
  // had slipped over to `b`. Collections are forced before the loop, at i = 0, 50, 100 and 150,
  // and after it.
  auto* a = new Tagged(1000);
  auto* b = new Tagged(2000);
  a->addRef();
  b->addRef();
  Two two(a, b);
  static_cast<ZqScript::LiveObjectAPI*>(engine->getAPI(ZqScript::kAPILive))
      ->getGlobalObject()
      ->addComponent(&two);
  // Values of both objects come and go (their functions with them) while
  // one method of the first is kept without its value.
  EXPECT_EQ(Eval(*engine,
                 u"var k = a; k.add(0, 0); var f = k.add; k = null; Duktape.gc();"
                 u"var out = 0;"
                 u"for (var i = 0; i < 200; i++) {"
                 u"  var v = (i % 2) ? a : b; v.add(0, 0); out = v.add(i, 0); v = null;"
                 u"  if (i % 50 == 0) Duktape.gc();"
                 u"}"
                 u"Duktape.gc(); [out, f(1, 2), b.add(1, 2)].join(' ')"),
            u"1199 1003 2003");
  engine.reset();
  EXPECT_EQ(a->refCount(), 1);
  EXPECT_EQ(b->refCount(), 1);
  a->release();
  b->release();
}

TEST(JaxtelEngine, ArgumentArraysArriveAsArrayObjectsCutAtAThousand) {
  std::unique_ptr<ZqScript::Engine> engine(ZqScript::Engine::createEngine(0x10000));
  // Records what the call received in its members, so that the test can check them once the script
  // has returned.
  struct Probe : ZqCore::LiveObject {
    Probe() : ZqCore::LiveObject(nullptr, true) {
      manager.registerProperty("take", 3, 0x10005, nullptr);
      setPropertyManager(&manager);
    }
    int call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
             ZqCore::Error& error) override {
      text = args[0].toString();
      ZqCore::Array items;
      // The engine is looked up from inside the call, while it is running the script that passed
      // the array.
      ok = ZqScript::Engine::getCurrent()->toArray(args[0], items, 0);
      length = items.length();
      // Eval turns this into "null", which tells a completed call from an error text.
      result.setNull();
      return setError(0, id, &error, false);
    }
    ZqCore::LivePropertyManager manager;
    std::u16string text;
    bool ok = false;
    std::size_t length = 0;
  };
  auto* probe = new Probe();
  probe->addRef();
  Globals globals(probe);
  static_cast<ZqScript::LiveObjectAPI*>(engine->getAPI(ZqScript::kAPILive))
      ->getGlobalObject()
      ->addComponent(&globals);
  // 1001 items is one more than the conversion keeps: toArray still reports success, and the
  // length comes out as 1000.
  EXPECT_EQ(Eval(*engine, u"var a = []; for (var i = 0; i < 1001; i++) a.push('x' + i); counter.take(a)"),
            u"null");
  EXPECT_EQ(probe->text, u"Array");
  EXPECT_TRUE(probe->ok);
  EXPECT_EQ(probe->length, 1000u);
  engine.reset();
  probe->release();
}

TEST(JaxtelEngine, ASecondThreadIsTurnedAwayWhileAScriptRuns) {
  std::unique_ptr<ZqScript::Engine> engine(ZqScript::Engine::createEngine(0x10000));
  // Its method starts a second thread that uses the same engine while the script calling the
  // method is still running.
  struct Nested : ZqCore::LiveObject {
    explicit Nested(ZqScript::Engine* e) : ZqCore::LiveObject(nullptr, true), engine(e) {
      manager.registerProperty("other", 3, 0x10005, nullptr);
      setPropertyManager(&manager);
    }
    int call(std::int32_t id, const ZqCore::Array&, ZqCore::Variant& result, ZqCore::Error& error) override {
      // Joining at once guarantees that the script is still active during the attempt, and keeps
      // the locals captured by reference alive. The engine has to refuse immediately: if it waited
      // for its turn, the join would never return.
      std::thread([&] {
        ZqCore::Variant r;
        engine->evaluate(ZqCore::String("1"), &r, 0, 1, 0, 0, 0);
        text = engine->getError().getFullText();
      }).join();
      result.setString(text);
      return setError(0, id, &error, false);
    }
    ZqScript::Engine* engine;
    ZqCore::LivePropertyManager manager;
    std::u16string text;
  };
  auto* nested = new Nested(engine.get());
  nested->addRef();
  Globals globals(nested);
  static_cast<ZqScript::LiveObjectAPI*>(engine->getAPI(ZqScript::kAPILive))
      ->getGlobalObject()
      ->addComponent(&globals);
  // The refusal comes back as the method's string result. The outer script itself goes on and ends
  // normally.
  EXPECT_EQ(Eval(*engine, u"counter.other()"), u"Error: engine busy");
  engine.reset();
  nested->release();
}

TEST(JaxtelEngine, FileClassWritesAndReadsUtf8) {
  std::unique_ptr<ZqScript::Engine> engine(ZqScript::Engine::createEngine(0x10000));
  // Added before the first script that names File.
  engine->addDispatcher(new ZqScript::FileDisp(), 0);
  const std::string dir = std::getenv("KELVRA_TEST_TMP") ? std::getenv("KELVRA_TEST_TMP") : "/tmp";
  // The path is pasted into the script between single quotes, so the folder's name must contain
  // neither a quote nor a backslash.
  const std::u16string path = ZqCore::String((dir + "/jaxtel-file.txt").c_str()).text();
  // The && chain yields its last operand, so "true" needs open, writeln and close all to succeed.
  // `f` stays a global for the scripts that follow.
  EXPECT_EQ(
      Eval(*engine, u"var f = new File('" + path + u"'); f.open('w') && f.writeln('Grüße 🎬') && f.close()"),
      u"true");
  // readln gives the line without its end. The emoji lies outside the 16-bit range and must
  // survive the way to UTF-8 and back.
  EXPECT_EQ(Eval(*engine, u"f.exists + ' ' + (f.open('r') && f.readln()) + ' ' + f.close()"),
            u"true Grüße 🎬 true");
  EXPECT_EQ(Eval(*engine, u"f.remove() + ' ' + f.exists"), u"true false");
  EXPECT_EQ(Eval(*engine, u"f.fsName"), path);
}

// Include lines take the text of the named file, found on the engine's
// include path; what cannot be read is the include error.
TEST(JaxtelEngine, IncludeLinesTakeTheFilesOfTheIncludePath) {
  std::unique_ptr<ZqScript::Engine> engine(ZqScript::Engine::createEngine(0));
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const std::string dir =
      std::string(std::getenv("KELVRA_TEST_TMP") ? std::getenv("KELVRA_TEST_TMP") : "/tmp") +
      "/jaxtel-include-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir + "/lib");
  // Starts with a UTF-8 mark, which must not reach the script, and includes another file in turn
  // through the comment form: 40 + 1 from more.jsxinc, and + 1 in the first case, make 42.
  std::ofstream(dir + "/lib/part.jsxinc") << "\xEF\xBB\xBFvar part = 40;\n//@include 'more.jsxinc';\n";
  std::ofstream(dir + "/lib/more.jsxinc") << "part += 1;";
  // The single byte E9 is not valid UTF-8; the file is expected to be read all the same, with the
  // byte as é.
  std::ofstream(dir + "/lib/latin1.jsxinc") << "var word = 'caf\xE9';";
  // Includes itself, so the compile has to stop with an error instead of going round for ever.
  std::ofstream(dir + "/lib/loop.jsxinc") << "#include \"loop.jsxinc\"\n";
  ::mkfifo((dir + "/lib/fifo").c_str(), 0600);
  auto* parser = static_cast<ZqScript::ParserAPI*>(engine->getAPI(ZqScript::kAPIParser));
  ASSERT_NE(parser, nullptr);
  // Folders are separated by semicolons. The first does not exist, so names are found only if the
  // search goes on to the second.
  parser->setIncludePath(ZqCore::String(("/nowhere;" + dir + "/lib").c_str()).text());
  struct Case {
    const char* source;
    const char16_t* value;  // empty: the compile fails with the include error
  };
  const std::string absolute = "#include \"" + dir + "/lib/more.jsxinc\"\npart";
  // The FIFO has no writer and /dev/zero has no end, so both must be refused without reading. The
  // quoted include text is left as it is inside the string: #include "x" and more has 21
  // characters.
  const Case cases[] = {
      {"#include \"part.jsxinc\"\npart + 1", u"42"},
      {"  #include 'latin1.jsxinc' ;\nword", u"caf\u00e9"},
      {"var part = 1;\n"
       "#include \"absent.jsxinc\"",
       u""},
      {"#include \"loop.jsxinc\"", u""},
      {"#include \"fifo\"", u""},
      {"#include \"/dev/zero\"", u""},
      // Not an include line: text after the name, or no name.
      {"var s = '#include \"x\" and more'; s.length", u"21"},
      {"var part = 5;\n"
       "//@include\npart",
       u"5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto script = engine->compile(ZqCore::String(c.source), ZqCore::String("inc.js"), 0);
    // A failing include shows at compile time as a null script, so these cases have nothing to
    // execute.
    if (*c.value == 0) {
      EXPECT_EQ(script, nullptr);
      EXPECT_EQ(engine->getError().getCode(), ZqScript::kErrorInclude);
      engine->clearError();
      continue;
    }
    ASSERT_NE(script, nullptr) << ZqCore::ToEngineText(engine->getError().getFullText());
    ZqCore::Variant value;
    ASSERT_TRUE(engine->execute(script, &value, 0, 0, 0));
    EXPECT_EQ(value.toString(), c.value);
  }
  // An absolute name needs no include path.
  parser->setIncludePath(u"");
  // The source sets part to 1, the included file adds 1, and the last line yields 2.
  ZqCore::Variant value;
  auto script =
      engine->compile(ZqCore::String(("var part = 1;\n" + absolute).c_str()), ZqCore::String("a.js"), 0);
  ASSERT_NE(script, nullptr);
  ASSERT_TRUE(engine->execute(script, &value, 0, 0, 0));
  EXPECT_EQ(value.toString(), u"2");
  std::filesystem::remove_all(dir);
}

}  // namespace
