#pragma once

#include <cstdint>

#include "d3d9/D3D9.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/ui/UITextureManagerDX9.h"

namespace qd::ui {

// One monitor with its Direct3D device; the entry's index is the adapter
// ordinal.
struct MonitorEntry {
  d3d9::IDirect3DDevice9* device = nullptr;
  std::uintptr_t monitor = 0;
  std::int32_t monitorRect[4] = {};  // left, top, right, bottom in screen pixels
  d3d9::D3DPRESENT_PARAMETERS presentParams{};
  d3d9::IDirect3DVertexBuffer9* batchBuffer = nullptr;
  d3d9::IDirect3DVertexBuffer9* triangleBuffer = nullptr;
  d3d9::IDirect3DSurface9* backBuffer = nullptr;  // no reference held
  d3d9::IDirect3DSwapChain9* swapChain = nullptr;
  d3d9::D3DCAPS9 caps{};
  // The device's own back buffer has the monitor's size (windows draw into
  // it); otherwise windows draw through `swapChain`.
  std::uint8_t monitorSized = 0;
};

struct DeviceTable {
  static constexpr int kMonitors = 16;
  MonitorEntry monitors[kMonitors];
  std::uint32_t monitorCount = 0;
  d3d9::IDirect3DVertexBuffer9* currentVertexBuffer = nullptr;
  d3d9::IDirect3DVertexBuffer9* currentTriangleBuffer = nullptr;
  d3d9::IDirect3DDevice9* currentDevice = nullptr;
  std::uint32_t currentMonitor = 0;
  std::uint8_t nonPow2Textures = 0;
  d3d9::IDirect3D9* direct3d = nullptr;
};

// The Direct3D 9 surface manager: one device per monitor (a window's part on
// each monitor is drawn by that monitor's device), windows taller than their
// back buffer drawn in horizontal bands, lost devices recovered at the next
// pass.
class UISurfaceManagerDX9 : public UISurfaceManager, public UITextureManagerDX9 {
 public:
  // A private back buffer holds at most this many bytes.
  static constexpr std::uint32_t kMaxSwapChainBytes = 2359296;
  static constexpr std::uint32_t kBatchVertices = 1000;
  static constexpr std::uint32_t kBatchFullAt = 990;
  static constexpr std::uint32_t kTriangleVertexBytes = 92;
  static constexpr std::uint32_t kTriangleVertices = 1500;
  static constexpr std::uint32_t kTriangleBatchFullAbove = 1490;

  // Calls Direct3DCreate9(31); *ok tells whether that gave an object.
  explicit UISurfaceManagerDX9(bool* ok);
  ~UISurfaceManagerDX9() override;

  static UISurfaceManager* Create(bool* ok);

  bool CanDrawRegions() override { return true; }
  void SetWorldTransform(const qd::math::Matrix44& matrix) override;
  void SetViewTransform(const qd::math::Matrix44& matrix) override;
  void SetProjectionTransform(const qd::math::Matrix44& matrix) override;
  void AddTriangle(const void* a, const void* b, const void* c) override;
  com::HRESULT Begin3D(UISurfaceBase* surface, const float rect[4]) override;
  void ClearDepth() override;
  void End3D(UISurfaceBase* surface) override;
  void FlushTriangles() override;
  bool IsTriangleBatchFull() override;
  void UpdateMonitors() override;
  void LockTriangleBatch() override;
  void UnlockTriangleBatch() override;
  com::HRESULT BeginScene() override;
  com::HRESULT EndScene() override;
  void SetStageMode(int stage, std::uint32_t flags) override;
  std::uint8_t* LockBatch() override;
  void UnlockBatch() override;
  bool IsBatchFull() override;
  void FlushBatch() override;
  void AddVertex(const float position[2], std::uint32_t colour, const float (*texcoords)[2],
                 int count) override;
  void SetTexture(int stage, UITexture* texture, std::uint32_t flags) override;
  void SetStageCount(int count) override;
  void SetPixelShaderConstants(std::uint32_t firstRegister, const float* values,
                               std::uint32_t count) override;
  std::int32_t ChooseTextureFormat(const std::uint32_t* formats, int count) override;
  void ReleaseDevices() override;
  void FillRect(std::uint32_t colour, const float rect[4]) override;
  std::int32_t BeginPass(std::int32_t* cookie, const Region& region, UISurfaceBase* surface) override;
  std::int32_t PresentRect(UISurfaceBase* surface, const float rect[4]) override;
  std::uint32_t GetScanLine() override;
  bool IsInVerticalBlank() override;

  bool NonPow2Allowed() override { return deviceTable->nonPow2Textures != 0; }
  d3d9::IDirect3DDevice9* GetMonitorDevice(std::uintptr_t monitor) override;

  // Bytes of one 2-D vertex with `stages` texture coordinate pairs.
  static std::uint32_t VertexSize(int stages) { return 20 + 8 * static_cast<std::uint32_t>(stages); }

  float clipRect[4] = {};      // the pass region on the current monitor, screen coordinates
  float regionBounds[4] = {};  // the pass region's bounding box, surface coordinates
  float vertexScaleX = 1, vertexScaleY = 1;

 private:
  com::HRESULT CreateMonitorDevice(std::uint32_t m, UISurfaceBase* surface);
  com::HRESULT CreateTriangleBuffer(std::uint32_t m);
  void ReleaseMonitorResources(std::uint32_t m);
  com::HRESULT ResetMonitorDevice(std::uint32_t m, bool releaseOnly);
  void ReleaseEntryDevice(MonitorEntry& e);
  // The client area of the surface's window in screen coordinates.
  void ClientRect(UISurfaceBase* surface, float out[4]);
  // regionBounds moved by the client origin, clamped to monitor m.
  void ClipToMonitor(std::uint32_t m, const float client[4]);
  std::uint32_t BandHeight(std::uint32_t m) const;
  std::int32_t DrawBand(std::int32_t* cookie, std::uint32_t m, std::int32_t band, UISurfaceBase* surface,
                        const float client[4]);
};

}  // namespace qd::ui
