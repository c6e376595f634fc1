#pragma once

#include <mutex>
#include <vector>

#include "mezzanine/ui/UISurfaceManagerDX9.h"

namespace displaytest {

// The Direct3D 9 manager with a log of the 2-D vertices and texture
// bindings the drawing code hands it (they still reach the device).
class RecordingManager : public qd::ui::UISurfaceManagerDX9 {
 public:
  struct Vertex {
    float x, y;
    std::uint32_t colour;
    float u, v;
    int count;
  };
  // A rectangle emitted as six vertices: destination and source corners.
  struct EmittedQuad {
    float dest[4];
    float src[4];
    std::uint32_t colour;
  };

  explicit RecordingManager(bool* ok) : UISurfaceManagerDX9(ok) {}

  // Registers the recording manager as the driver the next request makes.
  static void Install() {
    qd::ui::RegisterSurfaceManagerDriver(
        u"Recording", 1, [](bool* ok) -> qd::ui::UISurfaceManager* { return new RecordingManager(ok); });
  }

  void AddVertex(const float position[2], std::uint32_t colour, const float (*texcoords)[2],
                 int count) override {
    Vertex v{position[0], position[1], colour, 0, 0, count};
    if (count > 0) v.u = texcoords[0][0], v.v = texcoords[0][1];
    vertices.push_back(v);
    UISurfaceManagerDX9::AddVertex(position, colour, texcoords, count);
  }
  void SetPixelShaderConstants(std::uint32_t first, const float* values, std::uint32_t count) override {
    {
      std::lock_guard hold(constantsLock);
      constants.assign(values, values + 4 * count);
      firstConstant = first;
    }
    UISurfaceManagerDX9::SetPixelShaderConstants(first, values, count);
  }
  std::vector<float> Constants() {
    std::lock_guard hold(constantsLock);
    return constants;
  }
  void SetTexture(int stage, qd::ui::UITexture* texture, std::uint32_t flags) override {
    textureFlags.push_back(flags);
    UISurfaceManagerDX9::SetTexture(stage, texture, flags);
  }

  // The vertices read as rectangles (every six make one).
  std::vector<EmittedQuad> Quads() const {
    std::vector<EmittedQuad> out;
    for (std::size_t i = 0; i + 6 <= vertices.size(); i += 6) {
      const Vertex& a = vertices[i];
      const Vertex& d = vertices[i + 4];
      out.push_back({{a.x, a.y, d.x, d.y}, {a.u, a.v, d.u, d.v}, a.colour});
    }
    return out;
  }

  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> textureFlags;
  std::mutex constantsLock;
  std::vector<float> constants;  // the last constants loaded, four floats a register
  std::uint32_t firstConstant = 0;
};

}  // namespace displaytest
