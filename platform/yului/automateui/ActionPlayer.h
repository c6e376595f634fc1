#pragma once
#include <deque>
#include <memory>
#include <string>

#include "yului/automateui/Action.h"

class QObject;

namespace yului::automateui {

// Plays queued actions on the UI thread, each at its time after the start
// (the process clock's seconds), one after the other.
class ActionPlayer {
 public:
  static ActionPlayer* GetInstance();
  // Reads a recording (see ActionRecorder); an unreadable file queues nothing.
  bool LoadActionsFromFile(const std::u16string& path);
  // Actions inserted while playing play at their time after the insertion.
  void InsertActions(const std::deque<ActionP>& actions);
  void StartPlaying();
  void EndPlaying();
  static bool IsPlaying();
  std::size_t Pending() const { return queue_.size(); }

 private:
  struct Queued {
    ActionP action;
    bool based = false;
    std::int64_t due = 0;  // microseconds of the process clock
  };
  ActionPlayer() = default;
  void Step();
  void Arm();

  std::deque<Queued> queue_;
  bool playing_ = false;
  std::uint64_t generation_ = 0;
  std::shared_ptr<void> timer_;
};

// Records the user's key and mouse input in the program's windows; the
// file is written whole when the recording ends.
//
// File: the line "KelvraUIActions 1", then one action a line: its time in
// seconds, then "key <kind> <code> <modifiers>" (kind 1 down, 2 up, 4 stroke;
// Windows key code; modifiers 1 Shift, 2 Alt, 4 Ctrl) or "mouse <kind> <x>
// <y> <button> <count>" (kind 0 move, 1 down, 2 up, 3 click; global
// coordinates; button 1 left, 2 right, 3 middle).
class ActionRecorder {
 public:
  static ActionRecorder* GetInstance();
  void StartRecording(const std::u16string& path);
  // `discard` drops what was recorded instead of writing it.
  void EndRecording(bool discard);
  static bool IsRecording();
  std::size_t Recorded() const { return actions_.size(); }
  void Record(const ActionP& action);

 private:
  ActionRecorder() = default;
  std::u16string path_;
  std::deque<ActionP> actions_;
  std::int64_t start_ = 0;
  bool recording_ = false;
  QObject* filter_ = nullptr;
};

}  // namespace yului::automateui
