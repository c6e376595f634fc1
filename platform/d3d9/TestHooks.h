#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "d3d9/D3D9Types.h"

// Switches through which tests make the device behave as particular hardware
// or fail in particular ways, and a log of the calls that matter to callers.
// The monitors (and so the adapters) come from base::SetMonitorSource.
namespace d3d9::testing {

struct Hooks {
  // Direct3DCreate9 answers null.
  bool failCreate = false;
  // GetAdapterIdentifier fails, as on adapters whose device is not sized to
  // the monitor.
  bool identifierFails = false;
  // Texture sizes must be powers of two (D3DPTEXTURECAPS_POW2).
  bool pow2Only = false;
  // GetRasterStatus fails.
  bool rasterFails = false;
  // The display mode's format (an X8R8G8B8 desktop unless set).
  D3DFORMAT displayFormat = D3DFMT_X8R8G8B8;
  // Consulted by CreateDevice, Reset, CreateAdditionalSwapChain,
  // CreateVertexBuffer and CreateTexture before they do anything: a failure
  // result is returned as the call's result. Null lets every call through.
  std::function<HRESULT(UINT adapter, const D3DPRESENT_PARAMETERS& params)> createDevice;
  std::function<HRESULT(UINT adapter)> reset;
  std::function<HRESULT(UINT width, UINT height)> createSwapChain;
  std::function<HRESULT(UINT length)> createVertexBuffer;
  std::function<HRESULT()> lockVertexBuffer;
  std::function<HRESULT(UINT width, UINT height, D3DFORMAT format)> createTexture;
  // DrawFlatRectangles looks every pixel up in its tables, as on processors
  // without AVX2, instead of working the answers out.
  bool flatTablesOnly = false;
  // Records calls into Calls().
  bool record = false;
};

// The process-wide hooks; tests change them and call ResetHooks afterwards.
Hooks& GetHooks();
void ResetHooks();

// Calls recorded while `record` is set, such as "CreateDevice 0 22 1920x1080"
// (see the README for the forms).
std::vector<std::string> Calls();
void ClearCalls();
void RecordCall(std::string call);

// Loses every device of the adapter: TestCooperativeLevel, Present and Reset
// answer D3DERR_DEVICELOST and CreateDevice fails, until RestoreAdapter; the
// devices then answer D3DERR_DEVICENOTRESET until they are reset.
void LoseAdapter(UINT adapter);
void RestoreAdapter(UINT adapter);
bool AdapterLost(UINT adapter);
// Counts the losses of an adapter; a device created or reset before the
// latest loss needs a reset.
unsigned LossCount(UINT adapter);

// Devices alive in the process.
int LiveDevices();

}  // namespace d3d9::testing

namespace d3d9 {

// Threads a draw is split over (row stripes; 1 draws on the calling thread).
// The picture is the same byte for byte for any count.
void SetStripeThreads(int threads);
int StripeThreads();

}  // namespace d3d9
