#pragma once

#include <cstdint>
#include <vector>

#include "framework/property/IPropertySet.h"
#include "model/CClipInfo.h"
#include "model/UndoRedoable.h"

namespace kelvra::ui {

// The undo record that changes one value of one clip's property set. Do (and
// redo) keeps the value it finds and writes the new one; Undo writes the kept
// value back. After each run, with a clip: the commit flag rebuilds the
// clip's XMP (CommitChanges without undo), else the clip is queued for the
// metadata index; the post flag posts the clip-changed notification.
class UndoRedoSetProp : public UndoRedoable::UndoRedoItem {
 public:
  // `value` is copied (`size` bytes: UTF-16 text without its terminator is
  // 2 x its length, 8-bit text its bytes).
  UndoRedoSetProp(CClipInfoPtr clip, qd::property::IPropertySet* set, qd::property::QDAtom type,
                  std::int32_t index, qd::property::QDAtom atom, const void* value, std::int32_t size,
                  bool postClipChanged, bool commit);
  ~UndoRedoSetProp() override;

  std::int32_t Do() override;
  std::int32_t Undo() override;

 private:
  void AfterRun();

  CClipInfoPtr clip_;
  qd::property::IPropertySet* set_;
  qd::property::QDAtom type_;
  std::int32_t index_;
  qd::property::QDAtom atom_;
  std::vector<std::uint8_t> newValue_;
  std::vector<std::uint8_t> oldValue_;
  bool haveOld_ = false;
  bool executed_ = false;
  bool post_;
  bool commit_;
};

}  // namespace kelvra::ui
