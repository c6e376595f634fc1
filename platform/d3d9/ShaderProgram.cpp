/*
 * Builds IrProgram, a list of scalar values and the operations that compute them, either from
 * ps_2_0 tokens or from the settings of one fixed-function texture stage. Registers exist only
 * while compiling: each register component holds the id of the value last written to it, so a
 * write swaps ids and no value is changed after it is made. CompilePixelShader walks the tokens
 * and passes each instruction to a Compiler method, stopping at the first one that fails.
 * BuildFixedFunction emits the same kind of operations directly and cannot fail.
 */
#include "d3d9/ShaderProgram.h"

#include <cstring>
#include <map>

#include "d3d9/D3D9Types.h"
#include "d3d9/ShaderTokens.h"

namespace d3d9::raster {

// Adds a new value on each call; the Compiler keeps its own cache so that repeated reads of a
// register share one value.
std::uint16_t IrProgram::Input(int index, int component) {
  if (index < kInputDiffuse) {
    // Texture coordinates are two floats a set; the rest reads (0, 1).
    if (component >= 2) return Literal(component == 3 ? 1.0f : 0.0f);
    // Two bits a set: component 1 of set 3 is bit 7.
    texcoordComponents |= 1u << (2 * index + component);
  } else {
    readsDiffuse = true;
  }
  IrValue v;
  v.kind = IrValue::kInput;
  v.index = static_cast<std::uint16_t>(index);
  v.component = static_cast<std::uint8_t>(component);
  return AddValue(v);
}

namespace {

constexpr int kTemps = 12;
constexpr int kPsConstants = 32;
constexpr int kTexcoordRegisters = 8;
constexpr int kSamplers = 16;

// State of one compilation. The register arrays hold value ids, not numbers, and instructions read
// and replace those ids in program order.
struct Compiler {
  IrProgram* p;
  std::string* error;
  // Id of the literal 0, which also stands for registers that have not been written.
  std::uint16_t zero = 0;
  std::uint16_t temps[kTemps][4];
  std::uint16_t colour[4];
  bool texDeclared[kTexcoordRegisters] = {};
  bool samplerDeclared[kSamplers] = {};
  bool inputDeclared[2] = {};
  // Inputs and constants are added once per component and then reused. Only registers that the
  // program cannot write are cached, so an entry never goes stale.
  std::map<std::pair<int, int>, std::uint16_t> cache;  // (register file key, component) -> value

  // Returns false so that callers can report and leave in one statement; error must point to a
  // string whenever compilation can fail.
  bool Fail(const std::string& why) {
    *error = why;
    return false;
  }

  // One component of a source register, or false when it may not be read.
  bool ReadComponent(std::uint32_t type, std::uint32_t number, int c, std::uint16_t* value) {
    switch (type) {
      case D3DSPR_TEMP:
        if (number >= kTemps) return Fail("temporary register out of range");
        *value = temps[number][c];
        return true;
      case D3DSPR_CONST: {
        if (number >= kPsConstants) return Fail("constant register out of range");
        // The offset keeps constant keys apart from texture coordinate keys, which start at 0:
        // constant 2 is 1002, coordinate set 2 is 2.
        auto key = std::make_pair(static_cast<int>(1000 + number), c);
        auto it = cache.find(key);
        if (it != cache.end()) {
          *value = it->second;
          return true;
        }
        // Only the register is recorded here, even if the program defines it itself; BuildPlan
        // looks up the number and lets the program's definition win.
        IrValue v;
        v.kind = IrValue::kConstant;
        v.index = static_cast<std::uint16_t>(number);
        v.component = static_cast<std::uint8_t>(c);
        *value = cache[key] = p->AddValue(v);
        return true;
      }
      case D3DSPR_TEXTURE: {
        if (number >= kTexcoordRegisters || !texDeclared[number])
          return Fail("texture register not declared");
        auto key = std::make_pair(static_cast<int>(number), c);
        auto it = cache.find(key);
        *value = it != cache.end() ? it->second : (cache[key] = p->Input(static_cast<int>(number), c));
        return true;
      }
      case D3DSPR_INPUT: {
        if (number >= 2 || !inputDeclared[number]) return Fail("colour input not declared");
        if (number == 1) {  // no specular colour in the vertices
          *value = zero;
          return true;
        }
        auto key = std::make_pair(static_cast<int>(kInputDiffuse), c);
        auto it = cache.find(key);
        *value = it != cache.end() ? it->second : (cache[key] = p->Input(kInputDiffuse, c));
        return true;
      }
      default:
        return Fail("register type cannot be read");
    }
  }

  // A source parameter: the four swizzled components and the negation.
  bool ReadSource(std::uint32_t token, IrSource out[4]) {
    // The top bit is set in parameter tokens and clear in instruction tokens, so this catches an
    // instruction whose length is wrong.
    if (!(token & 0x80000000u)) return Fail("malformed source parameter");
    if (token & D3DSHADER_ADDRMODE_RELATIVE) return Fail("relative addressing is not supported");
    const std::uint32_t modifier = (token & D3DSP_SRCMOD_MASK) >> D3DSP_SRCMOD_SHIFT;
    if (modifier != D3DSPSM_NONE && modifier != D3DSPSM_NEG) return Fail("source modifier is not supported");
    const std::uint32_t swizzle = (token & D3DSP_SWIZZLE_MASK) >> D3DSP_SWIZZLE_SHIFT;
    const std::uint32_t type = shader::RegisterType(token), number = token & D3DSP_REGNUM_MASK;
    for (int k = 0; k < 4; ++k) {
      // Two bits a component, x lowest. Swizzle 0x1B gives c = 3, 2, 1, 0, which reads the
      // register as wzyx.
      const int c = static_cast<int>((swizzle >> (2 * k)) & 3);
      // All four components are resolved, whatever the destination mask, so an input component can
      // be marked as used even when the instruction drops it.
      if (!ReadComponent(type, number, c, &out[k].value)) return false;
      out[k].negate = modifier == D3DSPSM_NEG;
    }
    return true;
  }

  // Points at the four value ids of the register to write; bit k of the mask allows component k to
  // be replaced.
  struct Dest {
    std::uint16_t* slots;
    std::uint32_t mask;
  };

  // Resolves the register but writes nothing; callers store the new ids after their sources have
  // been read. allowColour is false for texture loads, which may only write temporaries.
  bool ReadDest(std::uint32_t token, bool allowColour, Dest* d) {
    if (!(token & 0x80000000u)) return Fail("malformed destination parameter");
    if (token & (D3DSP_DSTMOD_MASK | D3DSP_DSTSHIFT_MASK | D3DSHADER_ADDRMODE_RELATIVE))
      return Fail("destination modifiers are not supported");
    const std::uint32_t type = shader::RegisterType(token), number = token & D3DSP_REGNUM_MASK;
    d->mask = (token >> 16) & 0xF;
    if (type == D3DSPR_TEMP && number < kTemps) {
      d->slots = temps[number];
    } else if (allowColour && type == D3DSPR_COLOROUT && number == 0) {
      d->slots = colour;
    } else {
      return Fail("destination register is not supported");
    }
    return true;
  }

  // Appends one scalar operation and returns the id of its new result. Operations land in the
  // order they are emitted, so a source always precedes its reader.
  std::uint16_t Emit(IrCode code, std::initializer_list<IrSource> sources) {
    IrOp op;
    op.code = code;
    op.sourceCount = static_cast<std::uint8_t>(sources.size());
    int i = 0;
    for (const IrSource& s : sources) op.src[i++] = s;
    op.dst[0] = p->Computed();
    p->ops.push_back(op);
    return op.dst[0];
  }

  // Splits a four-component instruction into one scalar operation for each component in the write
  // mask.
  bool Arithmetic(std::uint32_t opcode, const std::uint32_t* params, std::uint32_t count) {
    int sources = 0;
    IrCode code = IrCode::Mov;
    switch (opcode) {
      case D3DSIO_MOV:
        sources = 1, code = IrCode::Mov;
        break;
      case D3DSIO_ADD:
        sources = 2, code = IrCode::Add;
        break;
      case D3DSIO_MUL:
        sources = 2, code = IrCode::Mul;
        break;
      case D3DSIO_MAD:
        sources = 3, code = IrCode::Mad;
        break;
      case D3DSIO_FRC:
        sources = 1, code = IrCode::Frc;
        break;
      case D3DSIO_CMP:
        sources = 3, code = IrCode::Cmp;
        break;
      case D3DSIO_MAX:
        sources = 2, code = IrCode::Max;
        break;
      case D3DSIO_RCP:
        sources = 1, code = IrCode::Rcp;
        break;
    }
    // One destination plus the sources; checked before params is indexed.
    if (count != static_cast<std::uint32_t>(1 + sources)) return Fail("wrong operand count");
    Dest d;
    if (!ReadDest(params[0], true, &d)) return false;
    IrSource src[3][4];
    // Sources are captured as ids before any slot changes, so an instruction may read the register
    // it writes: mov r0, r0.yxzw swaps x and y.
    for (int s = 0; s < sources; ++s)
      if (!ReadSource(params[1 + s], src[s])) return false;
    std::uint16_t result[4] = {};
    if (code == IrCode::Rcp) {
      // A scalar operation: the source must name one component.
      const std::uint32_t swizzle = (params[1] & D3DSP_SWIZZLE_MASK) >> D3DSP_SWIZZLE_SHIFT;
      if (swizzle != shader::Replicate(swizzle & 3)) return Fail("rcp needs a replicate swizzle");
      // One reciprocal is shared by all the components written.
      const std::uint16_t r = Emit(IrCode::Rcp, {src[0][0]});
      for (auto& v : result) v = r;
    } else {
      for (int k = 0; k < 4; ++k) {
        if (!((d.mask >> k) & 1)) continue;
        // A slot holds an id without a sign, so a negated copy needs a real operation to produce
        // the negated value.
        if (code == IrCode::Mov && !src[0][k].negate) {
          result[k] = src[0][k].value;  // a plain copy names the same value
          continue;
        }
        switch (sources) {
          case 1:
            result[k] = Emit(code, {src[0][k]});
            break;
          case 2:
            result[k] = Emit(code, {src[0][k], src[1][k]});
            break;
          default:
            result[k] = Emit(code, {src[0][k], src[1][k], src[2][k]});
            break;
        }
      }
    }
    for (int k = 0; k < 4; ++k)
      if ((d.mask >> k) & 1) d.slots[k] = result[k];
    return true;
  }

  // Emits a single operation with four results. It reads just the first two swizzled coordinates,
  // with no projection.
  bool TextureLoad(const std::uint32_t* params, std::uint32_t count) {
    if (count != 3) return Fail("wrong operand count");
    Dest d;
    if (!ReadDest(params[0], false, &d)) return false;
    IrSource coord[4];
    if (!ReadSource(params[1], coord)) return false;
    const std::uint32_t sampler = params[2];
    if (shader::RegisterType(sampler) != D3DSPR_SAMPLER) return Fail("texld needs a sampler");
    const std::uint32_t s = sampler & D3DSP_REGNUM_MASK;
    if (s >= kSamplers || !samplerDeclared[s]) return Fail("sampler not declared");
    IrOp op;
    op.code = IrCode::Tex;
    op.sampler = static_cast<std::uint8_t>(s);
    op.sourceCount = 2;
    op.src[0] = coord[0];
    op.src[1] = coord[1];
    // All four results get ids even if the mask keeps fewer, because the operation yields a whole
    // texel; the unused ids simply have no reader.
    for (auto& v : op.dst) v = p->Computed();
    p->ops.push_back(op);
    for (int k = 0; k < 4; ++k)
      if ((d.mask >> k) & 1) d.slots[k] = op.dst[k];
    return true;
  }

  // Records which registers may be read. Reads are checked against these flags as they are met, so
  // a declaration has to come before the first use.
  bool Declare(const std::uint32_t* params, std::uint32_t count) {
    if (count != 2 || !(params[0] & 0x80000000u)) return Fail("malformed declaration");
    const std::uint32_t type = shader::RegisterType(params[1]), number = params[1] & D3DSP_REGNUM_MASK;
    if (type == D3DSPR_TEXTURE && number < kTexcoordRegisters) {
      texDeclared[number] = true;
    } else if (type == D3DSPR_INPUT && number < 2) {
      inputDeclared[number] = true;
    } else if (type == D3DSPR_SAMPLER && number < kSamplers) {
      if ((params[0] & D3DSP_TEXTURETYPE_MASK) != D3DSTT_2D) return Fail("only 2-D samplers are supported");
      samplerDeclared[number] = true;
    } else {
      return Fail("declaration of an unsupported register");
    }
    return true;
  }

  bool Define(const std::uint32_t* params, std::uint32_t count) {
    if (count != 5) return Fail("malformed constant definition");
    if (shader::RegisterType(params[0]) != D3DSPR_CONST) return Fail("def needs a constant register");
    const std::uint32_t number = params[0] & D3DSP_REGNUM_MASK;
    if (number >= kPsConstants) return Fail("constant register out of range");
    std::array<float, 4> v;
    // The tokens carry the floats' bit patterns, so they are copied rather than converted.
    std::memcpy(v.data(), params + 1, sizeof v);
    // A repeated definition replaces the earlier one, which keeps at most one entry per register.
    // Since constants are resolved after compilation, the last definition applies to the whole
    // program.
    for (auto& [reg, value] : p->localConstants)
      if (reg == number) {
        value = v;
        return true;
      }
    p->localConstants.emplace_back(static_cast<std::uint16_t>(number), v);
    return true;
  }
};

}  // namespace

// Compiles until the end token, never reading past maxTokens. On failure the program may be partly
// filled and must not be used.
bool CompilePixelShader(const std::uint32_t* tokens, std::size_t maxTokens, IrProgram* program,
                        std::string* error, std::size_t* tokenCount) {
  *program = IrProgram{};
  Compiler c;
  c.p = program;
  c.error = error;
  if (tokens == nullptr || maxTokens == 0) return c.Fail("no program");
  if (tokens[0] != D3DPS_VERSION(2, 0)) return c.Fail("only ps_2_0 programs are supported");
  // Has to exist before the registers are set up, as they all start out naming it. A program that
  // never writes the colour therefore outputs 0 in each component.
  c.zero = program->Literal(0.0f);
  for (auto& t : c.temps)
    for (auto& v : t) v = c.zero;
  for (auto& v : c.colour) v = c.zero;
  std::size_t pos = 1;
  for (;;) {
    if (pos >= maxTokens) return c.Fail("no end token");
    const std::uint32_t token = tokens[pos];
    const std::uint32_t opcode = token & D3DSI_OPCODE_MASK;
    if (opcode == D3DSIO_END) {
      if (token != D3DSIO_END) return c.Fail("malformed end token");
      break;
    }
    std::uint32_t count;
    // A comment keeps its length in a wider field than an instruction does, so the two are decoded
    // separately.
    if (opcode == D3DSIO_COMMENT) {
      count = (token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
    } else {
      // The mask covers every upper bit except 24 to 27, which hold the length; predication,
      // co-issue and opcode-specific controls are all refused.
      if (token & 0xF0FF0000u) return c.Fail("instruction modifiers are not supported");
      count = (token & D3DSI_INSTLENGTH_MASK) >> D3DSI_INSTLENGTH_SHIFT;
    }
    // From here on params[0] to params[count - 1] are readable, and each handler checks count
    // before it indexes them.
    if (pos + 1 + count > maxTokens) return c.Fail("instruction runs past the program");
    const std::uint32_t* params = tokens + pos + 1;
    pos += 1 + count;
    bool ok = true;
    switch (opcode) {
      case D3DSIO_COMMENT:
      case D3DSIO_NOP:
        break;
      case D3DSIO_DEF:
        ok = c.Define(params, count);
        break;
      case D3DSIO_DCL:
        ok = c.Declare(params, count);
        break;
      case D3DSIO_TEXLD:
        ok = c.TextureLoad(params, count);
        break;
      case D3DSIO_MOV:
      case D3DSIO_ADD:
      case D3DSIO_MUL:
      case D3DSIO_MAD:
      case D3DSIO_FRC:
      case D3DSIO_CMP:
      case D3DSIO_MAX:
      case D3DSIO_RCP:
        ok = c.Arithmetic(opcode, params, count);
        break;
      default:
        return c.Fail("instruction " + std::to_string(opcode) + " is not supported");
    }
    if (!ok) return false;
  }
  // The colour is whatever ids its register holds at the end; earlier writes that were replaced
  // have no effect.
  for (int k = 0; k < 4; ++k) program->output[k] = c.colour[k];
  // Counts the version and end tokens too: with the end token at index 7 the result is 8.
  if (tokenCount) *tokenCount = pos + 1;
  return true;
}

// Covers the first stage only. Operations other than those listed fall back to the vertex colour,
// for colour and alpha separately.
IrProgram BuildFixedFunction(const StageSetup& stage) {
  IrProgram p;
  auto mentions = [](std::uint32_t a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  const bool colourOn = stage.colourOp != D3DTOP_DISABLE;
  // These two tests look only at the arguments the operation really reads, so no texture load is
  // emitted for an argument that is set but ignored.
  auto colourUsesTexture = [&] {
    switch (stage.colourOp) {
      case D3DTOP_SELECTARG1:
        return mentions(stage.colourArg1);
      case D3DTOP_SELECTARG2:
        return mentions(stage.colourArg2);
      case D3DTOP_MODULATE:
        return mentions(stage.colourArg1) || mentions(stage.colourArg2);
      case D3DTOP_BLENDTEXTUREALPHA:
        return true;
      default:
        return false;
    }
  };
  auto alphaUsesTexture = [&] {
    switch (stage.alphaOp) {
      case D3DTOP_SELECTARG1:
        return mentions(stage.alphaArg1);
      case D3DTOP_SELECTARG2:
        return mentions(stage.alphaArg2);
      case D3DTOP_MODULATE:
        return mentions(stage.alphaArg1) || mentions(stage.alphaArg2);
      default:
        return false;
    }
  };
  // Always added, so readsDiffuse is set even if the stage ends up not using the vertex colour;
  // BuildPlan gives unread inputs no lane.
  std::uint16_t diffuse[4];
  for (int k = 0; k < 4; ++k) diffuse[k] = p.Input(kInputDiffuse, k);
  std::uint16_t tex[4] = {};
  // Without a load the ids in tex stay 0. arg can still return them, but only for an argument that
  // the chosen operation ignores.
  if (colourOn && (colourUsesTexture() || alphaUsesTexture())) {
    const int set = static_cast<int>(stage.texcoordIndex & 7);
    IrOp op;
    op.code = IrCode::Tex;
    op.sampler = 0;
    op.sourceCount = 2;
    op.src[0].value = p.Input(set, 0);
    op.src[1].value = p.Input(set, 1);
    for (auto& v : op.dst) v = p.Computed();
    p.ops.push_back(op);
    for (int k = 0; k < 4; ++k) tex[k] = op.dst[k];
  }
  std::uint16_t factor[4];
  for (int k = 0; k < 4; ++k) {
    // Puts 0xAARRGGBB into red, green, blue, alpha order. For 0x80FF0000, component 0 is 255 / 255
    // = 1 and component 3 is 128 / 255, about 0.5. The numbers become literals, so another factor
    // needs another program.
    static constexpr int kShift[4] = {16, 8, 0, 24};
    factor[k] = p.Literal(static_cast<float>((stage.textureFactor >> kShift[k]) & 0xFF) * (1.0f / 255.0f));
  }
  auto arg = [&](std::uint32_t a, int k) -> std::uint16_t {
    switch (a & D3DTA_SELECTMASK) {
      case D3DTA_TEXTURE:
        return tex[k];
      case D3DTA_TFACTOR:
        return factor[k];
      default:
        return diffuse[k];  // D3DTA_DIFFUSE, and D3DTA_CURRENT at the first stage
    }
  };
  auto emit = [&](IrCode code, std::initializer_list<std::uint16_t> srcs) {
    IrOp op;
    op.code = code;
    op.sourceCount = static_cast<std::uint8_t>(srcs.size());
    int i = 0;
    for (std::uint16_t s : srcs) op.src[i++].value = s;
    op.dst[0] = p.Computed();
    p.ops.push_back(op);
    return op.dst[0];
  };
  // A disabled colour operation turns off the whole stage, so alphaOp is not looked at.
  if (!colourOn) {
    for (int k = 0; k < 4; ++k) p.output[k] = diffuse[k];
    return p;
  }
  for (int k = 0; k < 3; ++k) {
    const std::uint16_t a1 = arg(stage.colourArg1, k), a2 = arg(stage.colourArg2, k);
    switch (stage.colourOp) {
      case D3DTOP_SELECTARG1:
        p.output[k] = a1;
        break;
      case D3DTOP_SELECTARG2:
        p.output[k] = a2;
        break;
      case D3DTOP_MODULATE:
        p.output[k] = emit(IrCode::Mul, {a1, a2});
        break;
      case D3DTOP_BLENDTEXTUREALPHA: {
        // arg1 * t.a + arg2 * (1 - t.a)
        const std::uint16_t inverse = emit(IrCode::Mad, {tex[3], p.Literal(-1.0f), p.Literal(1.0f)});
        // With t.a = 0.25 the inverse is 0.25 * -1 + 1 = 0.75. Arguments 0.8 and 0.4 then give 0.4
        // * 0.75 = 0.3 here and 0.8 * 0.25 + 0.3 = 0.5 in the end.
        const std::uint16_t second = emit(IrCode::Mul, {a2, inverse});
        p.output[k] = emit(IrCode::Mad, {a1, tex[3], second});
        break;
      }
      default:
        p.output[k] = diffuse[k];
        break;
    }
  }
  // Alpha has its own operation and arguments, but shares the one texture load with the colour.
  switch (stage.alphaOp) {
    case D3DTOP_SELECTARG1:
      p.output[3] = arg(stage.alphaArg1, 3);
      break;
    case D3DTOP_SELECTARG2:
      p.output[3] = arg(stage.alphaArg2, 3);
      break;
    case D3DTOP_MODULATE:
      p.output[3] = emit(IrCode::Mul, {arg(stage.alphaArg1, 3), arg(stage.alphaArg2, 3)});
      break;
    default:
      p.output[3] = diffuse[3];
      break;
  }
  return p;
}

}  // namespace d3d9::raster
