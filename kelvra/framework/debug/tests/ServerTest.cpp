/*
 * Checks the debug server at three depths: value records taken straight from its queue without a
 * connection, the registry's counts, events and group limit, and whole connections over loopback.
 * The connection tests start the server on port 0, so a free port is picked; one drives it with a
 * Python script, the other with a bare socket. The servers here are local objects, each with its
 * own registry, so ids start afresh with each of them.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/debug/Server.h"
#include "testing/Tools.h"

namespace qd::debug {
namespace {

// Prints bytes in stored order, lowest first, so the u32 0xDEADBEEF reads efbeadde00000000.
std::string Hex(const std::array<std::uint8_t, 8>& bytes) {
  std::string out;
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// 77 is 0x4d, the first byte expected in the getter's record; the function's address is
// registered, not this variable's.
std::uint32_t g_getterValue = 77;
std::uint32_t Getter32() { return g_getterValue; }
double GetterDouble() { return 0.5; }
void GetterPair(float* a, float* b) {
  *a = 1.0f;
  *b = -2.0f;
}

// Each value is refused until enabled, then queued once and popped with a zero timeout, since the
// record is there already and no server thread runs to take it.
TEST(DebugServerTest, SendValueRecordsTable) {
  Server server;
  std::uint32_t u32 = 0xDEADBEEF;
  std::uint64_t u64 = 0x0000000500000003ull;  // low word 3, high word 5
  float f = 1.5f;
  double d = -2.25;
  float pair[2] = {0.25f, 4.0f};
  struct Case {
    const char* path;
    std::int32_t type;
    void* value;
    std::uint32_t kind;
    std::string bytes;
  };
  // The bytes follow from IEEE 754: 1.5f is 0x3FC00000, -2.25 is 0xC002000000000000, and a pair
  // holds its first float in the low four bytes. The alternate types send the same bytes under
  // another kind.
  const Case cases[] = {
      {"Values/u32", kUInt32, &u32, 5, "efbeadde00000000"},
      {"Values/u64", kUInt64, &u64, 6, "0300000005000000"},
      {"Values/float", kFloat, &f, 8, "0000c03f00000000"},
      {"Values/double", kDouble, &d, 7, "00000000000002c0"},
      {"Values/float b", kFloatAlternate, &f, 10, "0000c03f00000000"},
      {"Values/double b", kDoubleAlternate, &d, 9, "00000000000002c0"},
      {"Values/pair", kFloatPair, pair, 11, "0000803e00008040"},
      {"Values/getter", kUInt32Getter, reinterpret_cast<void*>(&Getter32), 5, "4d00000000000000"},
      {"Values/getter double", kDoubleGetter, reinterpret_cast<void*>(&GetterDouble), 7, "000000000000e03f"},
      {"Values/getter pair", kFloatPairGetter, reinterpret_cast<void*>(&GetterPair), 11, "0000803f000000c0"},
  };
  for (const Case& c : cases) {
    const std::uint32_t id = server.RegisterValue(c.path, c.type, c.value);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(server.SendValue(id), 1) << c.path << ": not enabled yet";
    server.logFilter().SetEnabled(id, true);
    EXPECT_EQ(server.SendValue(id), 0) << c.path;
    Server::WorkItem* item = nullptr;
    ASSERT_EQ(server.queue().Pop(&item, 0), 0);
    EXPECT_EQ(item->kind, c.kind) << c.path;
    EXPECT_EQ(item->id, id);
    EXPECT_EQ(Hex(item->value), c.bytes) << c.path;
    EXPECT_EQ(item->nameLength, 0);
    EXPECT_EQ(item->threadId, 0u);
    // The wire form: 30 bytes, little-endian, the value at offset 10.
    const auto wire = item->Serialize();
    EXPECT_EQ(wire[0], c.kind);
    EXPECT_EQ(std::memcmp(wire.data() + 10, item->value.data(), 8), 0);
    item->Release();
  }
  // Both are enabled first, because a disabled item gives 1 before its value or type is looked at.
  // The null address is checked ahead of the type, hence -2 for one and -1 for the other.
  const std::uint32_t none = server.RegisterValue("Values/none", kNoValue, nullptr);
  const std::uint32_t odd = server.RegisterValue("Values/odd", 99, &u32);
  server.logFilter().SetEnabled(none, true);
  server.logFilter().SetEnabled(odd, true);
  EXPECT_EQ(server.SendValue(none), -2);
  EXPECT_EQ(server.SendValue(odd), -1);
  EXPECT_EQ(server.SendValue(0x7777), 1);
}

TEST(DebugServerTest, RegistryCountsListenersAndGroupLimit) {
  Registry registry;
  // Writes each callback as a line of text, so the order and number of calls are compared at once.
  struct Recorder : Registry::Listener {
    std::vector<std::string> events;
    void GroupAdded(std::uint32_t id, const std::string& name) override {
      events.push_back("group " + std::to_string(id) + " " + name);
    }
    void ItemAdded(std::uint32_t id, const std::string& name, const Registry::Item*) override {
      events.push_back("item " + std::to_string(id) + " " + name);
    }
    void EnabledChanged(std::uint32_t id, bool on) override {
      events.push_back("enabled " + std::to_string(id) + (on ? " on" : " off"));
    }
    void SecondFlagChanged(std::uint32_t id, bool on) override {
      events.push_back("second " + std::to_string(id) + (on ? " on" : " off"));
    }
  } recorder;
  std::uint32_t v = 0;
  const std::uint32_t g = registry.AddGroup("G").first;
  registry.AddItem(g, "a", kUInt32, &v);
  // A late listener hears of what is there already.
  registry.AddListener(&recorder);
  registry.AddItem(g, "b", kUInt32, &v);
  // The count runs 1, 2, 1, 0, and the result is 0 only at the end. The listener still hears all
  // four calls, not just the changes to and from 0.
  EXPECT_EQ(registry.SetEnabled(0x101, true), 1);
  EXPECT_EQ(registry.SetEnabled(0x101, true), 1);
  EXPECT_EQ(registry.SetEnabled(0x101, false), 1);
  EXPECT_EQ(registry.SetEnabled(0x101, false), 0);
  // 0x901 is index 9 in group 1, which exists; 0x109 is index 1 in group 9, which does not.
  // Neither call reaches the listener.
  EXPECT_EQ(registry.SetEnabled(0x901, true), -2);
  EXPECT_EQ(registry.SetEnabled(0x109, true), -1);
  EXPECT_EQ(registry.SetSecondFlag(g, true), 1);
  registry.RemoveListener(&recorder);
  // Added after the removal, so it must not appear in events; it takes id 2, which is why the loop
  // below begins at 3.
  registry.AddGroup("H");
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"group 1 G", "item 257 a", "item 513 b",
                                                       "enabled 257 on", "enabled 257 on", "enabled 257 off",
                                                       "enabled 257 off", "second 1 on"}));

  // Group ids are 8 bits: the 256th group is refused, never given id 1 again.
  for (int i = 3; i <= 255; ++i)
    EXPECT_EQ(registry.AddGroup("group" + std::to_string(i)).first, static_cast<std::uint32_t>(i));
  EXPECT_EQ(registry.AddGroup("one too many"), std::make_pair(0u, false));
  EXPECT_EQ(registry.AddGroup("G").first, 1u);
  Server server;
  for (int i = 1; i <= 255; ++i) server.RegisterValue(("g" + std::to_string(i) + "/x").c_str(), kUInt32, &v);
  EXPECT_EQ(server.RegisterValue("g256/x", kUInt32, &v), 0u);
}

TEST(DebugServerTest, APythonClientSpeaksTheProtocol) {
  Server server;
  std::uint32_t objects = 42;
  std::uint64_t refs = 0x0000000500000003ull;
  std::uint32_t atoms = 9;
  EXPECT_EQ(server.RegisterValue("RefCounted/Object count", kUInt32, &objects), 0x101u);
  EXPECT_EQ(server.RegisterValue("RefCounted/Ref count", kUInt64, &refs), 0x201u);
  EXPECT_EQ(server.RegisterValue("RefCounted/Object count", kUInt32, &objects), 0x101u);
  EXPECT_EQ(server.RegisterValue("Atom/Atom count", kUInt32, &atoms), 0x102u);
  const std::uint16_t port = server.Start(0);
  ASSERT_NE(port, 0);
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  const std::string script =
      std::string(source != nullptr ? source : ".") + "/kelvra/framework/debug/tests/debug_client.py";
  // Standard error is merged into the output, so a script that fails shows its message in the
  // comparison.
  const std::string output = kelvra::testkit::RunTool("python3 " + kelvra::testkit::Quote(script) + " " +
                                                      std::to_string(port) + " 5 2>&1");
  EXPECT_EQ(output,
            "registration kind=3 id=0x1 name=RefCounted group=0 type=0 thread=yes\n"
            "registration kind=4 id=0x101 name=Object count group=1 type=1 thread=yes\n"
            "registration kind=4 id=0x201 name=Ref count group=1 type=2 thread=yes\n"
            "registration kind=3 id=0x2 name=Atom group=0 type=0 thread=yes\n"
            "registration kind=4 id=0x102 name=Atom count group=2 type=1 thread=yes\n"
            "value kind=6 id=0x201 bytes=0300000005000000 time=yes thread=0\n"
            "value kind=5 id=0x101 bytes=2a00000000000000 time=yes thread=0\n"
            "value kind=5 id=0x102 bytes=0900000000000000\n"
            "again kind=3 id=0x1 name=RefCounted\n");
  // The client ids given in the handshake are kept.
  std::uint32_t clientId = 0;
  {
    // The server's thread may still be running, so the registry is read under its lock.
    os::CriticalSectionLock hold(server.registry().lock());
    clientId = server.registry().groups().at(1).items.at(0x201).clientId;
  }
  EXPECT_EQ(clientId, 1000u + 0x201);
  server.Stop();
}

TEST(DebugServerTest, StopEndsAConnectionThatHangsInTheHandshake) {
  Server server;
  std::uint32_t v = 0;
  server.RegisterValue("G/item", kUInt32, &v);
  const std::uint16_t port = server.Start(0);
  ASSERT_NE(port, 0);
  // A client that connects and then says nothing.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(0x7F000001);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // connected() turns true before the handshake, so this waits until the server holds the client,
  // for about half a second at most.
  for (int i = 0; i < 100 && !server.connected(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(server.connected());
  const auto start = std::chrono::steady_clock::now();
  // The server's thread sits in a receive without timeout; Stop can return only because closing
  // the client's socket breaks that wait.
  server.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(server.connected());
  ::close(silent);
  // Not listening any more.
  const int late = ::socket(AF_INET, SOCK_STREAM, 0);
  // Stop has destroyed the listening socket, so the connection must be refused.
  EXPECT_NE(::connect(late, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(late);
}

}  // namespace
}  // namespace qd::debug
