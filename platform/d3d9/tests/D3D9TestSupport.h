/*
 * Shared helpers for the Direct3D tests: paths and commands, a small shader assembler, a fixture
 * for the monitor list, and device creation and readback. A test sets up MonitorFixture first,
 * since it resets the hooks and installs the monitors, then makes a device, draws, and compares
 * the bytes ReadBackBuffer returns. Assembler collects tokens through chained calls and hands out
 * a finished program from End.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/MonitorList.h"
#include "d3d9/D3D9.h"
#include "d3d9/ShaderTokens.h"
#include "d3d9/TestHooks.h"

namespace d3d9test {

using namespace d3d9;

inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("KELVRA_TEST_TMP");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

inline std::string SourcePath(const std::string& relative) {
  const char* dir = std::getenv("KELVRA_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/" + relative;
}

// Runs a command and returns what it printed; `status` gets its exit status.
inline std::string Run(const std::string& command, int* status) {
  // Only standard output comes through the pipe. If popen fails, the status is -1 and the text is
  // empty.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  *status = pclose(p);
  return out;
}

// Writes ps_2_0 programs token by token.
class Assembler {
 public:
  // The version token has to be first, so the constructor writes it before an instruction can be
  // added.
  Assembler() { tokens_.push_back(D3DPS_VERSION(2, 0)); }

  static std::uint32_t R(std::uint32_t n, std::uint32_t mask = 0xF) {
    return shader::Dest(D3DSPR_TEMP, n, mask);
  }
  static std::uint32_t Out(std::uint32_t mask = 0xF) { return shader::Dest(D3DSPR_COLOROUT, 0, mask); }
  // Sources: swizzle as text ("xyzw", "x", "wzyx"), a leading "-" negates.
  static std::uint32_t Src(std::uint32_t type, std::uint32_t n, const char* swizzle = "xyzw") {
    bool negate = false;
    if (*swizzle == '-') negate = true, ++swizzle;
    std::uint32_t c[4];
    // A short swizzle repeats its last letter: "x" becomes xxxx and "-y" becomes a negated yyyy.
    // At least one letter must follow the optional sign, because len - 1 would wrap for an empty
    // text.
    const std::size_t len = std::strlen(swizzle);
    for (std::size_t k = 0; k < 4; ++k) {
      const char ch = swizzle[k < len ? k : len - 1];
      // Letters other than x, y and z select w; there is no check for typing errors.
      c[k] = ch == 'x' ? 0 : ch == 'y' ? 1 : ch == 'z' ? 2 : 3;
    }
    return shader::Src(type, n, shader::Swizzle(c[0], c[1], c[2], c[3]), negate);
  }
  static std::uint32_t r(std::uint32_t n, const char* s = "xyzw") { return Src(D3DSPR_TEMP, n, s); }
  static std::uint32_t c(std::uint32_t n, const char* s = "xyzw") { return Src(D3DSPR_CONST, n, s); }
  static std::uint32_t t(std::uint32_t n, const char* s = "xyzw") { return Src(D3DSPR_TEXTURE, n, s); }
  static std::uint32_t v(std::uint32_t n, const char* s = "xyzw") { return Src(D3DSPR_INPUT, n, s); }

  // The length field is taken from the parameter list and nothing is checked against the opcode,
  // which lets tests write malformed instructions on purpose.
  Assembler& Op(std::uint32_t opcode, std::initializer_list<std::uint32_t> params) {
    tokens_.push_back(shader::Instruction(opcode, static_cast<std::uint32_t>(params.size())));
    tokens_.insert(tokens_.end(), params);
    return *this;
  }
  // The def goes in at the current position, so call it before the instructions that should follow
  // it. The floats are copied bit for bit.
  Assembler& Def(std::uint32_t n, float x, float y, float z, float w) {
    const float f[4] = {x, y, z, w};
    std::uint32_t bits[4];
    std::memcpy(bits, f, sizeof bits);
    return Op(D3DSIO_DEF, {shader::Dest(D3DSPR_CONST, n), bits[0], bits[1], bits[2], bits[3]});
  }
  Assembler& DclTexcoord(std::uint32_t n) {
    return Op(D3DSIO_DCL, {0x80000000u, shader::Dest(D3DSPR_TEXTURE, n, 3)});
  }
  Assembler& DclDiffuse() { return Op(D3DSIO_DCL, {0x80000000u, shader::Dest(D3DSPR_INPUT, 0)}); }
  Assembler& DclSampler(std::uint32_t n) {
    return Op(D3DSIO_DCL, {0x80000000u | D3DSTT_2D, shader::Dest(D3DSPR_SAMPLER, n)});
  }
  Assembler& Texld(std::uint32_t dst, std::uint32_t coord, std::uint32_t sampler) {
    return Op(D3DSIO_TEXLD, {dst, coord, shader::Src(D3DSPR_SAMPLER, sampler)});
  }
  // Works on a copy, so the assembler stays open and can be extended or ended again.
  std::vector<std::uint32_t> End() const {
    auto t = tokens_;
    t.push_back(D3DSIO_END);
    return t;
  }

 private:
  std::vector<std::uint32_t> tokens_;
};

// Installs one monitor per rectangle for the life of a test and resets the
// device hooks on both ends.
class MonitorFixture {
 public:
  explicit MonitorFixture(std::vector<base::MonitorInfo> monitors = {{1, 0, 0, 1920, 1080}}) {
    d3d9::testing::ResetHooks();
    // The lambda owns its copy of the list, so the source stays valid after the constructor's
    // argument is gone.
    base::SetMonitorSource([monitors] { return monitors; });
  }
  ~MonitorFixture() {
    base::SetMonitorSource(nullptr);
    d3d9::testing::ResetHooks();
  }
};

// A device with an explicit back buffer of the given size.
inline IDirect3DDevice9* MakeDevice(IDirect3D9* d3d, UINT width, UINT height, HWND window = nullptr,
                                    UINT adapter = 0, D3DFORMAT format = D3DFMT_X8R8G8B8) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = format;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = 1;
  IDirect3DDevice9* device = nullptr;
  d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, window, 0x26, &pp, &device);
  return device;
}

// The device's back buffer, row by row, four bytes a pixel.
inline std::vector<std::uint8_t> ReadBackBuffer(IDirect3DDevice9* device) {
  IDirect3DSurface9* bb = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  D3DSURFACE_DESC desc;
  bb->GetDesc(&desc);
  D3DLOCKED_RECT lr;
  bb->LockRect(&lr, nullptr, 0);
  // The result is tightly packed, with no padding between rows, so pixel (x, y) starts at (y *
  // Width + x) * 4. The surface's own rows are Pitch bytes apart, hence the copy row by row.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(desc.Width) * desc.Height * 4);
  for (UINT y = 0; y < desc.Height; ++y)
    std::memcpy(pixels.data() + static_cast<std::size_t>(y) * desc.Width * 4,
                static_cast<std::uint8_t*>(lr.pBits) + static_cast<std::ptrdiff_t>(y) * lr.Pitch,
                desc.Width * 4);
  bb->UnlockRect();
  // GetBackBuffer handed out a reference, which has to be given back or it would outlive the
  // readback.
  bb->Release();
  return pixels;
}

}  // namespace d3d9test
