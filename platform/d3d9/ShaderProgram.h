#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace d3d9::raster {

// A pixel program in single-assignment form: every component a program
// writes is a new value, so operations never overwrite what another still
// reads. Built once per shader (or per fixed-function set-up) and turned into
// lane operations per draw (ShadePlan).
struct IrValue {
  enum Kind : std::uint8_t {
    kComputed,  // written by an operation
    kConstant,  // component of constant register `index` (a local def or the device's)
    kLiteral,   // the float `literal`
    kInput,     // component of an interpolated input: `index` 0..7 texture coordinates, 8 diffuse colour
  };
  Kind kind = kLiteral;
  std::uint8_t component = 0;
  std::uint16_t index = 0;
  float literal = 0.0f;
};

struct IrSource {
  std::uint16_t value = 0;
  bool negate = false;
};

enum class IrCode : std::uint8_t { Mov, Add, Mul, Mad, Frc, Cmp, Max, Rcp, Tex };

struct IrOp {
  IrCode code = IrCode::Mov;
  std::uint8_t sampler = 0;
  std::uint8_t sourceCount = 1;
  std::uint16_t dst[4] = {};  // Tex: r, g, b, a; others: dst[0]
  IrSource src[3];
};

inline constexpr int kInputDiffuse = 8;
inline constexpr int kConstantRegisters = 256;

struct IrProgram {
  std::vector<IrValue> values;
  std::vector<IrOp> ops;
  std::uint16_t output[4] = {};  // the colour written (r, g, b, a)
  // Constant registers the program defines itself; they take precedence over
  // the device's constants.
  std::vector<std::pair<std::uint16_t, std::array<float, 4>>> localConstants;
  // Texture coordinate sets read, by component (bit 2n = u of set n, 2n+1 = v).
  std::uint32_t texcoordComponents = 0;
  bool readsDiffuse = false;

  std::uint16_t AddValue(const IrValue& v) {
    values.push_back(v);
    return static_cast<std::uint16_t>(values.size() - 1);
  }
  std::uint16_t Literal(float x) {
    IrValue v;
    v.kind = IrValue::kLiteral;
    v.literal = x;
    return AddValue(v);
  }
  std::uint16_t Input(int index, int component);
  std::uint16_t Computed() {
    IrValue v;
    v.kind = IrValue::kComputed;
    return AddValue(v);
  }
};

// Translates ps_2_0 byte code (up to and including the end token) into a
// program. False with a reason for anything outside what the README lists.
bool CompilePixelShader(const std::uint32_t* tokens, std::size_t maxTokens, IrProgram* program,
                        std::string* error, std::size_t* tokenCount);

// The fixed-function colour of texture stage 0.
struct StageSetup {
  std::uint32_t colourOp, colourArg1, colourArg2;
  std::uint32_t alphaOp, alphaArg1, alphaArg2;
  std::uint32_t texcoordIndex;
  std::uint32_t textureFactor;  // 0xAARRGGBB
};
IrProgram BuildFixedFunction(const StageSetup& stage);

}  // namespace d3d9::raster
