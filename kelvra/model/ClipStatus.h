#pragma once

#include <cstdint>

namespace kelvra::ui {

// Where a clip, shot or placeholder stands (property "Status").
enum ClipStatus : std::uint32_t {
  Placeholder = 1,             // planned shot without media
  Recording = 2,               // being recorded
  Online = 3,                  // media present, alerts and audio peaks not generated
  OnlineAnalyzed = 4,          // media present, alerts and audio peaks generated
  Offline = 5,                 // media missing, not analysed
  OfflineAnalyzed = 6,         // media missing, analysed before
  TimestampedPlaceholder = 7,  // placeholder carrying a record date
  Analyzing = 8,               // alerts and audio peaks being generated
};

// Whether the clip's metadata has been saved (property "SaveState").
enum ClipSaveState : std::uint32_t {
  kSaveStateNew = 0,                // never saved
  kSaveStateChanged = 1,            // changed since the last save
  kSaveStateSaved = 2,              // saved
  kSaveStateSavedToMedia = 3,       // saved, with the XMP written beside or into the media
  kSaveStateChangedAfterMedia = 4,  // changed after state 3
};

// Whether the clip may be edited (property "Editable").
enum ClipEditable : std::uint32_t {
  kEditable = 0,
  kEditableReadOnlyMedia = 1,
  kEditableOffline = 3,
};

}  // namespace kelvra::ui
