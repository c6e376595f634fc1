#pragma once

// The application's named settings: every key the application object keeps
// as a typed member, with its value type, its default and the child set of
// the preferences it lives in. The application builds its members from this
// table, binds and unbinds them by walking it, and every other component that
// binds a member to one of these keys takes its default from here, so a key
// has one default whichever component stores it first.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/math/Rect.h"
#include "framework/property/TypeIds.h"

namespace kelvra::appProps {

// Where the application binds a key.
enum class Store : std::uint8_t {
  kApplication,  // the "Application" child set of the preferences
  kAnalyzer,     // the "Analyzer" child set
  kClipList,     // the "ClipList" child set
  kRoot,         // a child set of its own under the root of the preferences
  kNotBound,     // kept by the application object only, never saved
};

struct PropDefault {
  std::string_view name;
  std::int32_t type;  // value-type code (qd::property::TypeId)
  Store store;
  std::int64_t integer = 0;    // UINT8, INT32, UINT32 and INT64 values
  double real = 0;             // FLOAT32 (a float value, widened exactly) and FLOAT64
  qd::math::Rect rect{};       // VECTOR4 and DATA rectangles
  std::string_view narrow{};   // STRING
  std::u16string_view wide{};  // WCSTRING
  // The default is computed when the member is built (UIBrightness takes
  // the UI toolkit's default brightness at that moment).
  bool computed = false;
};

namespace rows {
using namespace qd::property;
constexpr PropDefault U8(std::string_view n, std::uint8_t v, Store s) { return {n, kTypeUInt8, s, v}; }
constexpr PropDefault I32(std::string_view n, std::int32_t v, Store s) { return {n, kTypeInt32, s, v}; }
constexpr PropDefault U32(std::string_view n, std::uint32_t v, Store s) { return {n, kTypeUInt32, s, v}; }
constexpr PropDefault I64(std::string_view n, std::int64_t v, Store s) { return {n, kTypeInt64, s, v}; }
constexpr PropDefault F32(std::string_view n, float v, Store s) { return {n, kTypeFloat32, s, 0, v}; }
constexpr PropDefault F64(std::string_view n, double v, Store s) { return {n, kTypeFloat64, s, 0, v}; }
constexpr PropDefault V4(std::string_view n, qd::math::Rect v, Store s) {
  return {n, kTypeVector4, s, 0, 0, v};
}
constexpr PropDefault RectData(std::string_view n, qd::math::Rect v, Store s) {
  return {n, kTypeData, s, 0, 0, v};
}
constexpr PropDefault Str(std::string_view n, std::string_view v, Store s) {
  return {n, kTypeString, s, 0, 0, {}, v};
}
constexpr PropDefault W(std::string_view n, std::u16string_view v, Store s) {
  return {n, kTypeWcString, s, 0, 0, {}, {}, v};
}
constexpr PropDefault ChildSet(std::string_view n) { return {n, kTypePropertySet, Store::kRoot}; }
constexpr PropDefault ComputedF32(std::string_view n, Store s) {
  return {n, kTypeFloat32, s, 0, 0, {}, {}, {}, true};
}
inline constexpr Store A = Store::kApplication;
inline constexpr Store Z = Store::kAnalyzer;
inline constexpr Store C = Store::kClipList;
inline constexpr Store N = Store::kNotBound;
inline constexpr std::uint32_t kAll = 0xFFFFFFFFu;
}  // namespace rows

// In the order in which the application object builds its members.
inline constexpr PropDefault kDefaults[] = {
    rows::ChildSet("GrabFileName"),
    rows::ChildSet("RecordFileName"),
    rows::I64("Duration", 0, rows::N),
    rows::I64("BaseTimeCode", 0, rows::N),
    rows::U32("recording", 0, rows::A),
    rows::U32("RecordingMode", 0, rows::A),
    rows::U32("GrabberMode", 1, rows::A),
    rows::Str("GrabberMime", "image/jpeg", rows::A),
    rows::W("LastGrabName", u"", rows::A),
    rows::I32("FileFormatDV", 1, rows::A),
    rows::I32("FileFormatHDV", 200, rows::A),
    rows::U32("ClipFormat", 0, rows::A),
    rows::U32("imageWidth", 0, rows::A),
    rows::U32("imageHeight", 0, rows::A),
    rows::I64("FrameDuration2", 0, rows::A),
    rows::W("BaseFolder", u"", rows::A),
    rows::W("ProjectName", u"", rows::A),
    rows::W("ProjectGuid", u"", rows::N),
    rows::W("lastDevice", u"", rows::A),
    rows::U32("SlaveRecord", 0, rows::A),
    rows::U32("SlaveMotionThreshold", 256, rows::A),
    rows::U32("SlaveMotionStart", 2, rows::A),
    rows::U32("SlaveMotionStop", 5000, rows::A),
    rows::F64("SlaveAudioVolume", 1.0, rows::A),
    rows::U32("BatteryState", 0, rows::A),
    rows::U32("UpBufferThreshold", 10, rows::A),
    rows::U32("DownBufferThreshold", 30, rows::A),
    rows::U32("Mute", 0, rows::A),
    rows::U32("AutoMute", 1, rows::A),
    rows::W("SearchText", u"", rows::C),
    rows::U32("EnableVideoOverbrightAlerts", 1, rows::A),
    rows::U8("highLumaThreshold", 224, rows::Z),
    rows::F32("highLumaPercent", 0.05f, rows::Z),
    rows::U32("highLumaSamples", 1, rows::Z),
    rows::U32("EnableAudioPopAlerts", 1, rows::A),
    rows::F32("lnAttackDB", 12.0f, rows::Z),
    rows::F32("lnDecayDB", 12.0f, rows::Z),
    rows::U32("EnableAudioClippingAlerts", 1, rows::A),
    rows::W("DefaultProjectPath", u"", rows::A),
    rows::U32("BaseNameNewShots", 0, rows::A),
    rows::W("BaseNameNewShotsCustom", u"", rows::A),
    rows::U32("RevisionRights", 0, rows::A),
    rows::I32("MaxRecentFiles", 10, rows::A),
    rows::U32("InjectMetadata", 1, rows::A),
    rows::U32("MetadataMergePrecedence", 1, rows::A),
    rows::U32("AutoLoadLastProject", 0, rows::A),
    rows::U32("AnalyzeImportedFiles", 0, rows::A),
    rows::U32("EnableRecordInSlaveToCamera", 1, rows::A),
    rows::U32("EnablePreRollBuffer", 1, rows::A),
    rows::U32("PreRollBufferSeconds", 5, rows::A),
    rows::U32("WarningThresholdMegabytes", 4096, rows::A),
    rows::U32("StopRecordingMegabytes", 3072, rows::A),
    rows::U32("ShowRemainingDiscSpace", 0, rows::A),
    rows::U32("ColorSpaceSetup", 0, rows::A),
    rows::U32("ColorSpace", 0, rows::A),
    rows::U32("BaseNameCameraStream", 0, rows::A),
    rows::W("BaseNameCameraStreamCustom", u"", rows::A),
    rows::U32("BaseNameRecordedClip", 0, rows::A),
    rows::W("BaseNameRecordedClipCustom", u"", rows::A),
    rows::U32("GrabbedStillFormat", 0, rows::A),
    rows::ComputedF32("UIBrightness", rows::A),
    rows::W("DefaultAudioDevice", u"@wave:", rows::A),
    rows::U32("PlayAudioWhileScrubbing", 1, rows::A),
    rows::U32("VideoSource", rows::kAll, rows::A),
    rows::U32("VideoInput", rows::kAll, rows::A),
    rows::U32("VideoFormat", rows::kAll, rows::A),
    rows::U32("AudioSource", rows::kAll, rows::A),
    rows::U32("ExternalOutput", 1, rows::A),
    rows::U32("TimeCodeSource", rows::kAll, rows::A),
    rows::F32("Brightness", 25.0f, rows::A),
    rows::F32("Chroma", 25.0f, rows::A),
    rows::F32("Phase", 0.0f, rows::A),
    rows::F32("Contrast", 50.0f, rows::A),
    rows::U32("BlueFilterEnabled", 0, rows::A),
    rows::U32("MonitorAR", 0, rows::A),
    rows::F32("MonitorARCustom", 2.35f, rows::A),
    rows::U32("LetterboxEnabled", 0, rows::A),
    rows::U32("LetterboxMode", 0, rows::A),
    rows::U32("LetterboxAR", 1, rows::A),
    rows::F32("LetterboxARCustom", 1.778f, rows::A),
    rows::U32("GridEnabled", 0, rows::A),
    rows::U32("GridMode", 0, rows::A),
    rows::F32("GridScale", 33.3f, rows::A),
    rows::F32("SafeAreaSize", 90.0f, rows::A),
    rows::F32("SplitVideoSetpoint", 100.0f, rows::Z),
    rows::U32("MPEGDecompResolution", 0, rows::A),
    rows::U32("MPEGDecompFramesDisplayed", 1, rows::A),
    rows::U32("Zebra1Enabled", 0, rows::A),
    rows::U32("Zebra2Enabled", 0, rows::A),
    rows::U32("Zebra1Mode", 0, rows::A),
    rows::F32("Zebra1Bright", 96.0f, rows::A),
    rows::F32("Zebra1Dark", 5.0f, rows::A),
    rows::U32("Zebra2Mode", 0, rows::A),
    rows::F32("Zebra2Bright", 75.0f, rows::A),
    rows::F32("Zebra2Dark", 25.0f, rows::A),
    rows::U32("ColorBarsEnabled", 0, rows::A),
    rows::U32("ViewPortConfig", 0, rows::A),
    rows::U32("SafeAreaEnabled", 0, rows::A),
    rows::U32("VisibleLines", 2, rows::A),
    rows::U32("SplitVideo", 0, rows::Z),
    rows::V4("SplitVideoRect", {0.5f, 0.0f, 1.0f, 1.0f}, rows::Z),
    rows::F32("SplitVideoAlpha", 100.0f, rows::Z),
    rows::U32("SplitVideoSetpointEnabled", 1, rows::Z),
    rows::U32("SplitVideoGrabbed", 0, rows::Z),
    rows::U32("AimwellFrameEnabled", 0, rows::Z),
    rows::RectData("WhiteCenter", {0.25f, 0.25f, 0.75f, 0.75f}, rows::Z),
    rows::F32("AimwellFrameSize", 50.0f, rows::Z),
    rows::F32("AnalyzerLine", -1.0f, rows::Z),
    rows::F32("SweepedLine1", 0.5f, rows::Z),
    rows::F32("SweepedLine2", 0.5f, rows::Z),
    rows::F32("SweepedRGBLine1", 0.0f, rows::Z),
    rows::F32("SweepedRGBLine2", 0.5f, rows::Z),
    rows::F32("clippingThreshold", 0.95f, rows::Z),
    rows::U32("clippingDuration", 1, rows::Z),
    rows::U32("VideoScopesColor", 0, rows::Z),
    rows::W("KeyboardShortcutSet", u"", rows::A),
    rows::RectData("KeyboardShortcutDlgRect", {700.0f, 355.0f, 1220.0f, 785.0f}, rows::A),
    rows::U32("RemoveFlaggedFrames", 1, rows::A),
    rows::U32("LocateClipsApplyToAll", 1, rows::A),
    rows::U32("ScriptImportWrnApplyToAll", 1, rows::A),
    rows::U32("SchemaImportExportWrnApplyToAll", 1, rows::A),
    rows::U32("MultiCamera", 0, rows::A),
    rows::W("ImportCameraLabel", u"", rows::A),
    rows::Str("CameraOffsetString", "00:00:00", rows::A),
    rows::W("SchemaExportDefaultFolder", u"", rows::A),
    rows::W("DefaultShotSize", u"", rows::A),
    rows::U32("PlaceholdersUnspecified", 0, rows::A),
    rows::U32("PlaceholdersExtremeCU", 0, rows::A),
    rows::U32("PlaceholdersMediumCU", 0, rows::A),
    rows::U32("PlaceholdersCU", 0, rows::A),
    rows::U32("PlaceholdersExtremeWide", 0, rows::A),
    rows::U32("PlaceholdersWide", 0, rows::A),
    rows::U32("PlaceholdersMedium", 0, rows::A),
    rows::U32("PlaceholdersMediumWide", 0, rows::A),
    rows::W("Pellnote1", u"", rows::A),
    rows::W("Pellnote2", u"", rows::A),
    rows::W("Pellnote3", u"", rows::A),
    rows::W("Pellnote4", u"", rows::A),
    rows::W("Pellnote5", u"", rows::A),
    rows::W("Pellnote6", u"", rows::A),
    rows::W("Pellnote7", u"", rows::A),
    rows::W("Pellnote8", u"", rows::A),
    rows::W("Pellnote9", u"", rows::A),
    rows::Str("MediaBrowserSavedDirectory", "", rows::A),
    rows::U32("MediaBrowserProjectFilter", 0, rows::A),
    rows::U32("Use24HourClock", 1, rows::A),
};

inline constexpr std::size_t kDefaultCount = sizeof(kDefaults) / sizeof(kDefaults[0]);
static_assert(kDefaultCount == 146);

// The row of `name` (exact case); kDefaultCount when there is none, which
// the compile-time uses below turn into an error.
constexpr std::size_t RowOf(std::string_view name) {
  for (std::size_t i = 0; i < kDefaultCount; ++i)
    if (kDefaults[i].name == name) return i;
  return kDefaultCount;
}

// The row of a key that must exist; used in constant expressions, so a
// misspelt name does not compile.
consteval const PropDefault& Default(std::string_view name) {
  const std::size_t row = RowOf(name);
  if (row == kDefaultCount) throw "no such application property";
  return kDefaults[row];
}

// Typed defaults, for binders of other components.
consteval float DefaultFloat(std::string_view name) { return static_cast<float>(Default(name).real); }
consteval std::uint32_t DefaultUInt32(std::string_view name) {
  return static_cast<std::uint32_t>(Default(name).integer);
}
consteval qd::math::Rect DefaultRect(std::string_view name) { return Default(name).rect; }

}  // namespace kelvra::appProps
