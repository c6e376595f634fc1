/*
 * Edits pixel-shader byte code in an entry's program and makes Direct3D shaders from it, held in
 * per-device slots. Constants have to be defined before the first GetDeviceShader call, because
 * shaders already made do not pick up later tokens.
 */
#include "mezzanine/shader/HBaseEntry.h"

#include <cstring>

namespace qd::shader {

HBaseEntry::HBaseEntry() : program(std::make_unique<Program>()), label(new char[16]()) {}

HBaseEntry::~HBaseEntry() {
  for (DeviceSlot& slot : deviceSlots) {
    if (slot.shader) slot.shader->Release();
    slot = DeviceSlot{};
  }
}

d3d9::IDirect3DPixelShader9* GetDeviceShader(HBaseEntry* entry, std::uint8_t flag,
                                             d3d9::IDirect3DDevice9* device) {
  if (entry == nullptr || device == nullptr) return nullptr;
  HBaseEntry::DeviceSlot* free = nullptr;
  for (HBaseEntry::DeviceSlot& slot : entry->deviceSlots) {
    if (slot.device == device) return slot.shader;
    if (slot.device == nullptr) {
      free = &slot;
      break;
    }
  }
  // Every slot is another device's: this one draws without the program.
  if (free == nullptr) return nullptr;
  free->device = device;
  free->flag = flag;
  Program& p = *entry->program;
  if (!p.finished) {
    if (p.count < kProgramTokens) p.tokens[p.count++] = 0x0000FFFF;
    p.finished = true;
  }
  // After a failure the slot still names the device, so a later lookup that finds it returns null
  // instead of trying again.
  if (device->CreatePixelShader(p.tokens, &free->shader) < 0) free->shader = nullptr;
  return free->shader;
}

std::uint32_t DefineConstant(Program* program, float x, float y, float z, float w) {
  if (program->count + 6 < kProgramTokens && program->count >= 1) {
    std::uint32_t* after = program->tokens + 1;
    // Opens a gap of six tokens behind the version token: with a count of 14, thirteen tokens move
    // from index 1 to index 7.
    std::memmove(after + 6, after, (program->count - 1) * sizeof(std::uint32_t));
    const float values[4] = {x, y, z, w};
    after[0] = 0x05000051;
    after[1] = 0xA00F0000u | program->nextConstant;
    std::memcpy(after + 2, values, sizeof values);
    program->count += 6;
  }
  return program->nextConstant++;
}

}  // namespace qd::shader
