#pragma once

#include <cstdint>
#include <vector>

#include "model/CClipInfo.h"

namespace kelvra::ui {

class App;

// Told on the UI thread when the current clip or the selection changes, or a
// clip's properties or comment markers changed. Views join through
// App::AddClipUIListener and leave through App::RemoveClipUIListener.
class ClipUIListener {
 public:
  virtual ~ClipUIListener() = default;
  // `clip` (empty when none) became current; `count` is the number of clips
  // selected (1 when the application made one clip current itself, 0 when
  // the current clip was cleared).
  virtual void CurrentClipChanged(App*, CClipInfoPtr /*clip*/, std::int32_t /*count*/) {}
  virtual void SelectionChanged(App*, std::vector<CClipInfoPtr> /*clips*/) {}
  // The clip's properties changed.
  virtual void ClipChanged(App*, CClipInfoPtr /*clip*/) {}
  // The clip's comment markers changed.
  virtual void CommentMarkersChanged(App*, CClipInfoPtr /*clip*/) {}
};

}  // namespace kelvra::ui
