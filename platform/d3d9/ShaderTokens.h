#pragma once

#include <cstdint>

// The token format of Direct3D 9 shader byte code, as far as ps_2_0 programs
// of the monitor use it, with small helpers that build the tokens.
namespace d3d9 {

enum D3DSHADER_INSTRUCTION_OPCODE_TYPE : std::uint32_t {
  D3DSIO_NOP = 0,
  D3DSIO_MOV = 1,
  D3DSIO_ADD = 2,
  D3DSIO_MAD = 4,
  D3DSIO_MUL = 5,
  D3DSIO_RCP = 6,
  D3DSIO_MAX = 11,
  D3DSIO_FRC = 19,
  D3DSIO_DCL = 31,
  D3DSIO_TEXLD = 66,
  D3DSIO_DEF = 81,
  D3DSIO_CMP = 88,
  D3DSIO_COMMENT = 0xFFFE,
  D3DSIO_END = 0xFFFF,
};

enum D3DSHADER_PARAM_REGISTER_TYPE : std::uint32_t {
  D3DSPR_TEMP = 0,
  D3DSPR_INPUT = 1,
  D3DSPR_CONST = 2,
  D3DSPR_TEXTURE = 3,
  D3DSPR_COLOROUT = 8,
  D3DSPR_SAMPLER = 10,
};

inline constexpr std::uint32_t D3DSI_OPCODE_MASK = 0x0000FFFF;
inline constexpr std::uint32_t D3DSI_INSTLENGTH_SHIFT = 24;
inline constexpr std::uint32_t D3DSI_INSTLENGTH_MASK = 0x0F000000;
inline constexpr std::uint32_t D3DSI_COMMENTSIZE_SHIFT = 16;
inline constexpr std::uint32_t D3DSI_COMMENTSIZE_MASK = 0x7FFF0000;

inline constexpr std::uint32_t D3DSP_REGNUM_MASK = 0x000007FF;
inline constexpr std::uint32_t D3DSP_WRITEMASK_0 = 0x00010000;
inline constexpr std::uint32_t D3DSP_WRITEMASK_1 = 0x00020000;
inline constexpr std::uint32_t D3DSP_WRITEMASK_2 = 0x00040000;
inline constexpr std::uint32_t D3DSP_WRITEMASK_3 = 0x00080000;
inline constexpr std::uint32_t D3DSP_WRITEMASK_ALL = 0x000F0000;
inline constexpr std::uint32_t D3DSP_DSTMOD_MASK = 0x00F00000;
inline constexpr std::uint32_t D3DSP_DSTSHIFT_MASK = 0x0F000000;
inline constexpr std::uint32_t D3DSP_SWIZZLE_SHIFT = 16;
inline constexpr std::uint32_t D3DSP_SWIZZLE_MASK = 0x00FF0000;
inline constexpr std::uint32_t D3DSP_NOSWIZZLE = 0x00E40000;
inline constexpr std::uint32_t D3DSP_SRCMOD_SHIFT = 24;
inline constexpr std::uint32_t D3DSP_SRCMOD_MASK = 0x0F000000;
inline constexpr std::uint32_t D3DSPSM_NONE = 0;
inline constexpr std::uint32_t D3DSPSM_NEG = 1;
inline constexpr std::uint32_t D3DSHADER_ADDRMODE_RELATIVE = 0x00002000;
// Sampler declarations: texture type in bits 27..30.
inline constexpr std::uint32_t D3DSTT_2D = 2u << 27;
inline constexpr std::uint32_t D3DSP_TEXTURETYPE_MASK = 0x78000000;

namespace shader {

// Register type of a parameter token: bits 28..30 and 11..12.
constexpr std::uint32_t RegisterType(std::uint32_t token) {
  return ((token >> 28) & 7u) | ((token >> 8) & 0x18u);
}
constexpr std::uint32_t TypeBits(std::uint32_t type) { return ((type & 7u) << 28) | ((type & 0x18u) << 8); }

// An instruction token with the count of tokens that follow it.
constexpr std::uint32_t Instruction(std::uint32_t opcode, std::uint32_t following) {
  return opcode | (following << D3DSI_INSTLENGTH_SHIFT);
}

// Destination parameter: register, write mask of components (bit 0 = x).
constexpr std::uint32_t Dest(std::uint32_t type, std::uint32_t number, std::uint32_t mask = 0xF) {
  return 0x80000000u | TypeBits(type) | (mask << 16) | number;
}

// A swizzle from four component indices (0 = x ... 3 = w).
constexpr std::uint32_t Swizzle(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
  return x | (y << 2) | (z << 4) | (w << 6);
}
inline constexpr std::uint32_t kNoSwizzle = 0xE4;
constexpr std::uint32_t Replicate(std::uint32_t c) { return Swizzle(c, c, c, c); }

// Source parameter: register, swizzle, optional negation.
constexpr std::uint32_t Src(std::uint32_t type, std::uint32_t number, std::uint32_t swizzle = kNoSwizzle,
                            bool negate = false) {
  return 0x80000000u | TypeBits(type) | (swizzle << 16) | ((negate ? D3DSPSM_NEG : D3DSPSM_NONE) << 24) |
         number;
}

}  // namespace shader
}  // namespace d3d9
