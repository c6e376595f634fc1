#pragma once

#include <cstdint>

#include "analysis/geometry/Matrix44.h"
#include "analysis/geometry/Region.h"
#include "framework/os/CriticalSection.h"
#include "mezzanine/shader/HBaseEntry.h"
#include "mezzanine/ui/UIFontManager.h"
#include "mezzanine/ui/UITextureManager.h"

namespace qd::ui {

class UISurfaceBase;
class UITexture;
struct DeviceTable;

// The one drawing manager of the process: a chain of registered top-level
// surfaces, a batching 2-D vertex pipeline, a small 3-D pipeline, the frame
// protocol (passes over bands and monitors, scenes, presentation) and the
// texture manager. All drawing happens on one thread at a time; only the
// chain of surfaces and the device list that texture creation reads are
// guarded (windows come and go on their own threads).
//
// A frame: cookie = -1; while BeginPass answers 0: FillRect of the
// background, BeginScene, drawing (SetStageCount, SetTexture, AddVertex,
// FlushBatch, 3-D), EndScene, the window's end-of-pass hook, PresentRect for
// each rectangle of the region from the last to the first; BeginPass again
// with the same cookie. 1 means no further band, a negative value a failure.
class UISurfaceManager : public virtual UITextureManager, public UIFontManager {
 public:
  static constexpr int kStages = 8;

  UISurfaceManager();
  ~UISurfaceManager() override;

  // Links a surface at the head of the chain (the font part is initialised
  // with the first one); a surface in the chain stays where it is.
  void AddSurface(UISurfaceBase* surface);
  // Unlinks it; when the chain becomes empty every device is released.
  void RemoveSurface(UISurfaceBase* surface);

  virtual bool CanDrawRegions() = 0;
  virtual void SetWorldTransform(const qd::math::Matrix44& matrix) = 0;
  virtual void SetViewTransform(const qd::math::Matrix44& matrix) = 0;
  virtual void SetProjectionTransform(const qd::math::Matrix44& matrix) = 0;
  // Three vertices of 92 bytes (position, normal, colour, texture coordinate
  // and room the caller uses).
  virtual void AddTriangle(const void* a, const void* b, const void* c) = 0;
  virtual com::HRESULT Begin3D(UISurfaceBase* surface, const float rect[4]) = 0;
  virtual void ClearDepth() = 0;
  virtual void End3D(UISurfaceBase* surface) = 0;
  virtual void FlushTriangles() = 0;
  virtual bool IsTriangleBatchFull() = 0;
  virtual void UpdateMonitors() {}
  virtual void LockTriangleBatch() = 0;
  virtual void UnlockTriangleBatch() = 0;
  virtual com::HRESULT BeginScene() = 0;
  virtual com::HRESULT EndScene() = 0;
  virtual void SetStageMode(int stage, std::uint32_t flags) = 0;
  virtual std::uint8_t* LockBatch() = 0;
  virtual void UnlockBatch() = 0;
  virtual bool IsBatchFull() = 0;
  virtual void FlushBatch() = 0;
  virtual bool Unused1() { return false; }
  // One 2-D vertex: position (x, y), colour (0xAARRGGBB), `count` texture
  // coordinate pairs.
  virtual void AddVertex(const float position[2], std::uint32_t colour, const float (*texcoords)[2],
                         int count) = 0;
  virtual void Unused2(int, int) {}
  virtual void SetTexture(int stage, UITexture* texture, std::uint32_t flags) = 0;
  virtual void SetStageCount(int count) = 0;
  virtual void SetPixelShaderConstants(std::uint32_t firstRegister, const float* values,
                                       std::uint32_t count) = 0;
  // The first format of the list the devices' textures can have; -1 when none.
  virtual std::int32_t ChooseTextureFormat(const std::uint32_t* formats, int count) = 0;
  virtual void ReleaseDevices() = 0;
  virtual com::HRESULT OnDeviceCreated(d3d9::IDirect3DDevice9* device);
  virtual float GetMaxCoordinate(float) { return 1000000.0f; }
  virtual void FillRect(std::uint32_t colour, const float rect[4]) = 0;
  virtual std::int32_t BeginPass(std::int32_t* cookie, const Region& region, UISurfaceBase* surface) = 0;
  virtual std::int32_t SurfaceChanged(UISurfaceBase*) { return 0; }
  virtual void SurfaceRemoved(UISurfaceBase*) {}
  virtual std::int32_t PresentRect(UISurfaceBase* surface, const float rect[4]) = 0;
  virtual std::uint32_t GetScanLine() = 0;
  virtual bool IsInVerticalBlank() = 0;

  UISurfaceBase* surfaces = nullptr;
  // Guards the chain of surfaces: windows register and unregister on their
  // own threads while the drawing thread walks it.
  qd::os::CriticalSection lock;
  DeviceTable* deviceTable = nullptr;
  UISurfaceBase* currentSurface = nullptr;
  std::int32_t bandOffset = 0;
  float originX = 0, originY = 0;

  // Bound state of the 2-D and 3-D pipelines (the pass in progress).
  UITexture* stageTexture[kStages] = {};
  std::uint32_t stageFlags[kStages] = {};
  float stageUScale[kStages] = {};
  float stageVScale[kStages] = {};
  int stageCount = -1;
  std::uint8_t* batchBase = nullptr;
  std::uint8_t* batchWrite = nullptr;
  std::uint8_t* triangleBase = nullptr;
  std::uint8_t* triangleWrite = nullptr;
  bool in3D = false;
  qd::math::Matrix44 viewMatrix, worldMatrix, projectionMatrix;
  float opacity = 1.0f;
  qd::shader::HBaseEntry* pixelShader = nullptr;
  float projectionOffsetX = 0, projectionOffsetY = 0, projectionScaleX = 1, projectionScaleY = 1;
};

// Creates a manager. Sets *ok to whether it is usable; a manager made with
// *ok false is destroyed by the caller.
using SurfaceManagerFactory = UISurfaceManager* (*)(bool* ok);

// The current manager, made on first request. Kind 5 tries kinds 1, then 0;
// kind 6 tries 1, 0, 3; other kinds their registered driver. Null when no
// driver yields one (the next request tries again).
UISurfaceManager* GetSurfaceManager(int kind);
bool RegisterSurfaceManagerDriver(const char16_t* name, int kind, SurfaceManagerFactory factory);
bool IsSurfaceManagerDriverRegistered(SurfaceManagerFactory factory);
// Destroys the current manager and forgets the drivers.
void ShutdownSurfaceManagers();
// Registers the Direct3D 9 manager ("DX9 QDUI Driver", kind 1) unless it is
// registered; the first request for a manager does it when no driver is.
void RegisterDX9SurfaceManager();

}  // namespace qd::ui
