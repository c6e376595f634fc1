/*
 * Exercises the shader caches on Direct3D devices whose calls are recorded, so that the tests can
 * count how many shaders were really created. In the tests that use devices, these are declared
 * before the cache or entry; C++ destroys locals in reverse, so the shaders are released while
 * their devices still exist. CopyProgramEntry supplies a small program without an end token, which
 * leaves GetDeviceShader to add it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/MonitorList.h"
#include "d3d9/D3D9.h"
#include "d3d9/ShaderTokens.h"
#include "d3d9/TestHooks.h"
#include "mezzanine/shader/Cache.h"

namespace {

using qd::shader::Cache;
using qd::shader::HBaseEntry;
namespace hooks = d3d9::testing;

// Counts the recorded calls whose text starts with the name: rfind with position 0 can match only
// at the beginning.
std::size_t CreateCalls() {
  std::size_t n = 0;
  for (const std::string& c : hooks::Calls()) n += c.rfind("CreatePixelShader", 0) == 0;
  return n;
}

// An entry with a program that samples texture 0 as it is.
template <class Entry>
Entry* CopyProgramEntry(Entry* e) {
  using namespace d3d9;
  using namespace d3d9::shader;
  // Fourteen tokens: one for the version, three for each of the two declarations, four for the
  // texture load and three for the move.
  const std::uint32_t tokens[] = {
      D3DPS_VERSION(2, 0),        Instruction(D3DSIO_DCL, 2),   0x80000000u,
      Dest(D3DSPR_TEXTURE, 0, 3), Instruction(D3DSIO_DCL, 2),   0x80000000u | D3DSTT_2D,
      Dest(D3DSPR_SAMPLER, 0),    Instruction(D3DSIO_TEXLD, 3), Dest(D3DSPR_TEMP, 0),
      Src(D3DSPR_TEXTURE, 0),     Src(D3DSPR_SAMPLER, 0),       Instruction(D3DSIO_MOV, 2),
      Dest(D3DSPR_COLOROUT, 0),   Src(D3DSPR_TEMP, 0),
  };
  std::memcpy(e->program->tokens, tokens, sizeof tokens);
  e->program->count = sizeof tokens / 4;
  return e;
}

// Owns the Direct3D object and n small windowed devices. Hooks are reset at both ends, so recorded
// calls do not carry over from one test to the next.
struct Devices {
  d3d9::IDirect3D9* d3d = d3d9::Direct3DCreate9(31);
  std::vector<d3d9::IDirect3DDevice9*> list;
  explicit Devices(int n) {
    hooks::ResetHooks();
    hooks::GetHooks().record = true;
    for (int i = 0; i < n; ++i) {
      d3d9::D3DPRESENT_PARAMETERS pp{};
      pp.BackBufferWidth = pp.BackBufferHeight = 8;
      pp.BackBufferFormat = d3d9::D3DFMT_X8R8G8B8;
      pp.Windowed = 1;
      d3d9::IDirect3DDevice9* dev = nullptr;
      d3d->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, nullptr, 0x26, &pp, &dev);
      list.push_back(dev);
    }
  }
  ~Devices() {
    for (auto* d : list) d->Release();
    d3d->Release();
    hooks::ResetHooks();
  }
};

TEST(ShaderCacheTest, OneShaderPerDeviceAndTheEndTokenOnce) {
  Devices devices(2);
  Cache<unsigned char> cache;
  auto* entry = new Cache<unsigned char>::HEntry(7);
  // The cache owns the entry from here on, so the test does not delete it.
  cache.Add(CopyProgramEntry(entry));
  EXPECT_EQ(cache.Find(7), entry);
  EXPECT_EQ(cache.Find(8), nullptr);
  // Taken before the first shader is made, so it is also the index where the end token lands: 14
  // here, with the count going to 15.
  const std::uint32_t count = entry->program->count;
  d3d9::IDirect3DPixelShader9* first = qd::shader::GetDeviceShader(entry, 0, devices.list[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(qd::shader::GetDeviceShader(entry, 0, devices.list[0]), first);
  EXPECT_EQ(CreateCalls(), 1u);
  EXPECT_EQ(entry->program->count, count + 1);
  EXPECT_EQ(entry->program->tokens[count], 0x0000FFFFu);

  // A device nobody knows changes nothing; a known one frees its slot and
  // gets a new shader next time, from the same program.
  qd::shader::ReleaseDeviceShaders(devices.list[1]);
  EXPECT_EQ(entry->deviceSlots[0].shader, first);
  qd::shader::ReleaseDeviceShaders(devices.list[0]);
  EXPECT_EQ(entry->deviceSlots[0].device, nullptr);
  EXPECT_NE(qd::shader::GetDeviceShader(entry, 0, devices.list[0]), nullptr);
  EXPECT_EQ(CreateCalls(), 2u);
  // Still 15: the finished flag belongs to the program and survives the release of the shader, so
  // no second end token is added.
  EXPECT_EQ(entry->program->count, count + 1);
}

TEST(ShaderCacheTest, NinthDeviceIsRefused) {
  Devices devices(9);
  Cache<unsigned char> cache;
  auto* entry = new Cache<unsigned char>::HEntry(1);
  cache.Add(CopyProgramEntry(entry));
  for (int i = 0; i < 8; ++i) EXPECT_NE(qd::shader::GetDeviceShader(entry, 0, devices.list[i]), nullptr) << i;
  EXPECT_EQ(qd::shader::GetDeviceShader(entry, 0, devices.list[8]), nullptr);
  // The refused call returns before reaching CreatePixelShader, so it leaves no ninth record.
  EXPECT_EQ(CreateCalls(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(entry->deviceSlots[i].device, devices.list[i]);
  // Once a device goes, the ninth finds a slot.
  qd::shader::ReleaseDeviceShaders(devices.list[2]);
  EXPECT_NE(qd::shader::GetDeviceShader(entry, 0, devices.list[8]), nullptr);
}

TEST(ShaderCacheTest, DefinedConstantsGoRightAfterTheVersion) {
  Devices devices(1);
  HBaseEntry entry;
  CopyProgramEntry(&entry);
  qd::shader::Program& p = *entry.program;
  p.nextConstant = 11;
  EXPECT_EQ(qd::shader::DefineConstant(&p, 0, 0, 0, 1), 11u);
  EXPECT_EQ(qd::shader::DefineConstant(&p, 0.0625f, 0.5f, 0.5f, 1), 12u);
  // The 14 tokens of the copied program plus two definitions of six tokens each.
  EXPECT_EQ(p.count, 14u + 12u);
  EXPECT_EQ(p.tokens[1], 0x05000051u);
  EXPECT_EQ(p.tokens[2], 0xA00F000Cu);  // the later definition comes first
  float f;
  std::memcpy(&f, &p.tokens[3], 4);
  EXPECT_EQ(f, 0.0625f);
  // The register token of the first definition, for register 11: written at index 2, then moved up
  // six places by the second insertion.
  EXPECT_EQ(p.tokens[8], 0xA00F000Bu);
  EXPECT_NE(qd::shader::GetDeviceShader(&entry, 0, devices.list[0]), nullptr);  // still a valid program
  // A full buffer drops the definition but hands out the number.
  p.count = qd::shader::kProgramTokens - 6;
  // The count is now 16378, and 16378 + 6 equals the capacity of 16384. The insertion needs a sum
  // below the capacity, so this is the smallest count that is refused.
  EXPECT_EQ(qd::shader::DefineConstant(&p, 1, 2, 3, 4), 13u);
  EXPECT_EQ(p.count, qd::shader::kProgramTokens - 6);
}

// Other caches may already be in the list, so the test compares the head with its own objects and
// does not expect an empty list.
TEST(ShaderCacheTest, CachesJoinAndLeaveTheProcessList) {
  auto* a = new Cache<unsigned char>();
  EXPECT_EQ(qd::shader::CacheBase::First(), a);
  {
    // Built later, so it becomes the head; it leaves at the end of the scope while the older cache
    // stays linked.
    Cache<unsigned char> b;
    EXPECT_EQ(qd::shader::CacheBase::First(), &b);
    EXPECT_EQ(b.nextCache, a);
  }
  EXPECT_EQ(qd::shader::CacheBase::First(), a);
  delete a;
  EXPECT_NE(qd::shader::CacheBase::First(), a);
  // The process's program cache is one object.
  EXPECT_EQ(&Cache<unsigned char>::Programs(), &Cache<unsigned char>::Programs());
}

}  // namespace
