#pragma once

#include <cstdint>
#include <memory>

#include "d3d9/D3D9.h"

namespace qd::shader {

inline constexpr std::uint32_t kProgramTokens = 16384;

// A pixel program as Direct3D 9 byte code, built token by token.
struct Program {
  std::uint32_t tokens[kProgramTokens] = {};
  std::uint32_t count = 0;
  // The end token has been appended (once, when the first device shader is made).
  bool finished = false;
  // The next free constant register for DefineConstant.
  std::uint32_t nextConstant = 0;
};

// An entry of a shader cache: one program and the pixel shaders made from it,
// at most one per device (eight devices).
class HBaseEntry {
 public:
  static constexpr int kDeviceSlots = 8;
  struct DeviceSlot {
    d3d9::IDirect3DDevice9* device = nullptr;  // null: free
    d3d9::IDirect3DPixelShader9* shader = nullptr;
    std::uint8_t flag = 0;
  };

  HBaseEntry();
  // Releases every shader, then the program and the label.
  virtual ~HBaseEntry();
  HBaseEntry(const HBaseEntry&) = delete;
  HBaseEntry& operator=(const HBaseEntry&) = delete;

  HBaseEntry* next = nullptr;
  std::unique_ptr<Program> program;
  std::unique_ptr<char[]> label;  // 16 bytes, empty
  DeviceSlot deviceSlots[kDeviceSlots];
};

// The device shader of an entry: made on the first call for a device (the end
// token is appended to the program once); null when creation failed or when
// eight other devices hold the entry's slots.
d3d9::IDirect3DPixelShader9* GetDeviceShader(HBaseEntry* entry, std::uint8_t flag,
                                             d3d9::IDirect3DDevice9* device);

// Inserts a constant definition right after the version token and returns
// the register number it was given; a full buffer drops the definition but
// still hands out the number.
std::uint32_t DefineConstant(Program* program, float x, float y, float z, float w);

}  // namespace qd::shader
