// The application's UI listener lists: views join and leave them; each list
// tells its listeners newest first, under its own lock.
#include "Source/UI/App.h"

namespace kelvra::ui {

void App::AddRecordingUIListener(RecordingUIListener* listener) { recordingListeners_.AddListener(listener); }
void App::RemoveRecordingUIListener(RecordingUIListener* listener) {
  recordingListeners_.RemoveListener(listener);
}
void App::AddPlayerUIListener(PlayerUIListener* listener) { playerListeners_.AddListener(listener); }
void App::RemovePlayerUIListener(PlayerUIListener* listener) { playerListeners_.RemoveListener(listener); }
void App::AddProjectUIListener(ProjectUIListener* listener) { projectListeners_.AddListener(listener); }
void App::RemoveProjectUIListener(ProjectUIListener* listener) { projectListeners_.RemoveListener(listener); }
void App::AddTimecodeUIListener(TimecodeUIListener* listener) { timecodeListeners_.AddListener(listener); }
void App::RemoveTimecodeUIListener(TimecodeUIListener* listener) {
  timecodeListeners_.RemoveListener(listener);
}
void App::AddAudioUIListener(AudioUIListener* listener) { audioListeners_.AddListener(listener); }
void App::RemoveAudioUIListener(AudioUIListener* listener) { audioListeners_.RemoveListener(listener); }
// A listener already listed is not listed twice (it would hear everything twice).
void App::AddClipUIListener(ClipUIListener* listener) {
  if (listener == nullptr || clipListeners_.Contains(listener)) return;
  clipListeners_.AddListener(listener);
  ++clipListenerCount_;
}
void App::RemoveClipUIListener(ClipUIListener* listener) {
  if (!clipListeners_.Contains(listener)) return;
  clipListeners_.RemoveListener(listener);
  --clipListenerCount_;
}
void App::AddUserNotificationsUIListener(UserNotificationsUIListener* listener) {
  statusReceiver_.Listeners().AddListener(listener);
}
void App::RemoveUserNotificationsUIListener(UserNotificationsUIListener* listener) {
  statusReceiver_.Listeners().RemoveListener(listener);
}
void App::AddKeyboardShortcutsUIListener(KeyboardShortcutsUIListener* listener) {
  keyboardShortcutsListeners_.AddListener(listener);
}
void App::RemoveKeyboardShortcutsUIListener(KeyboardShortcutsUIListener* listener) {
  keyboardShortcutsListeners_.RemoveListener(listener);
}

// ---- changed clips ----

// Any thread: the listeners hear of it at the next idle pass on the UI
// thread; the queued call holds the clip, so it stays valid until then even
// when the project lets go of it. Nothing is queued while the project
// unloads or when nobody listens.
void App::PostClipChanged(const boost::shared_ptr<CClipInfo>& clip) {
  if (projectUnloading_ || !clip || clipListenerCount_ == 0) return;
  // The clip's property set may be locked here (a change it reports) while
  // a broadcast on the UI thread holds the list and reads a clip: the list
  // is not touched until the call runs.
  // Tagged with the list, so that closing the project drops these notices
  // and no other delayed call.
  Post(new qd::ctrl::CallBackDelayer::Delayer<ClipUIListener, App*, CClipInfoPtr>(
           &clipListeners_, &ClipUIListener::ClipChanged, this, clip),
       nullptr, &clipListeners_);
}

void App::NotifyCommentMarkersChanged(const boost::shared_ptr<CClipInfo>& clip) {
  if (projectUnloading_) return;
  clipListeners_.Notify(&ClipUIListener::CommentMarkersChanged, this, clip);
}

}  // namespace kelvra::ui
