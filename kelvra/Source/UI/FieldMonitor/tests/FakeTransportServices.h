/*
 * Stands in for the transport services so that views can be tested without a real player or
 * recorder. State queries are mostly answered from public fields that the test sets, while
 * commands are appended as text to one ordered list and change none of those fields. A test
 * therefore moves the state itself, then raises the matching notification through the stored
 * listener pointers. Usage events and status messages go to lists of their own.
 */
#pragma once

// A recording double of the crossbar and the application object for the
// transport views: the source, player and recorder state the test sets, every
// call recorded by name, and the listeners that joined, so the test can raise
// their notifications.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Source/UI/FieldMonitor/TransportServices.h"
#include "yului/utility/ResourceManager.h"

namespace fieldmonitortest {

class FakeTransportServices : public kelvra::ui::TransportServices {
 public:
  // Constructing the double installs it, so create it before the code under test asks for the
  // services.
  FakeTransportServices() { SetForTesting(this); }
  // Uninstalls by setting null rather than putting back an earlier instance, so keep just one
  // alive at a time.
  ~FakeTransportServices() override { SetForTesting(nullptr); }

  Source ActiveSource() override { return source; }
  bool IsClipLoaded() override { return clipLoaded; }
  bool IsRecording() override { return recording; }
  bool HasPlayerControl() override { return playerControl; }
  // Reports success each time but leaves the scrubbing field alone; a test that needs IsScrubbing
  // to be true sets it. BeginScrub(120) records "BeginScrub 120".
  bool BeginScrub(std::int64_t position) override {
    calls.push_back("BeginScrub " + std::to_string(position));
    return true;
  }
  void ScrubTo(std::int64_t position) override { calls.push_back("ScrubTo " + std::to_string(position)); }
  void EndScrub() override { calls.push_back("EndScrub"); }
  bool IsScrubbing() override { return scrubbing; }
  bool IsPlayerItemActive() override { return playerItemActive; }
  bool HasVideoInput() override { return videoInput; }
  void StepBackOneFrame() override { calls.push_back("StepBackOneFrame"); }
  void StepForwardOneFrame() override { calls.push_back("StepForwardOneFrame"); }
  // The suffix is worked out at the moment of the call: with scrubAudio on this records
  // "SeekPlayerToStart with sound", with it off just "SeekPlayerToStart".
  void SeekPlayerToStart() override { calls.push_back("SeekPlayerToStart" + Audio()); }
  void SeekPlayerToEnd() override { calls.push_back("SeekPlayerToEnd" + Audio()); }
  void SeekPlayer(std::int64_t t) override { calls.push_back("SeekPlayer " + std::to_string(t) + Audio()); }
  void PlayRange(std::int64_t s, std::int64_t e) override {
    calls.push_back("PlayRange " + std::to_string(s) + " " + std::to_string(e));
  }
  // Records the range only; no playing state is kept, so two calls in a row leave two identical
  // kinds of entry.
  void TogglePlayback(std::int64_t s, std::int64_t e) override {
    calls.push_back("TogglePlayback " + std::to_string(s) + " " + std::to_string(e));
  }
  void StopPlayer() override { calls.push_back("StopPlayer"); }
  bool GetScrubAudio() override { return scrubAudio; }
  // Not added to calls; a test sees the effect in the field or in the suffix of later seeks.
  void SetScrubAudio(bool on) override { scrubAudio = on; }
  // Keeps the bare pointer without owning it or checking for duplicates, so a listener added twice
  // is listed twice.
  void AddCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) override {
    crossbarListeners.push_back(listener);
  }
  void RemoveCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) override {
    // Removes every entry equal to the pointer, so one removal also clears duplicates, and an
    // unknown listener changes nothing.
    std::erase(crossbarListeners, listener);
  }
  void AddAudioAnalysisRequest(std::uint32_t mask) override {
    // The mask is written in decimal and not accumulated: a mask of 3 gives
    // "AddAudioAnalysisRequest 3".
    calls.push_back("AddAudioAnalysisRequest " + std::to_string(mask));
  }
  void RemoveAudioAnalysisRequest(std::uint32_t mask) override {
    calls.push_back("RemoveAudioAnalysisRequest " + std::to_string(mask));
  }
  void AddAudioListener(kelvra::ui::AudioUIListener* listener) override {
    audioListeners.push_back(listener);
  }
  void RemoveAudioListener(kelvra::ui::AudioUIListener* listener) override {
    std::erase(audioListeners, listener);
  }

  kelvra::ui::App* GetApp() override { return nullptr; }
  yului::utility::ResourceManager* GetResourceManager() override {
    // Clearing haveResources lets a test exercise the path where there is no resource manager.
    return haveResources ? &resources : nullptr;
  }
  kelvra::ui::CClipInfoPtr FindClipByPath(const std::u16string& path) override {
    // Uses find rather than the index operator, so looking up an unknown path gives an empty
    // pointer without adding an entry to the map.
    auto it = clips.find(path);
    return it == clips.end() ? kelvra::ui::CClipInfoPtr() : it->second;
  }
  void StartRecording(std::int32_t trigger) override {
    calls.push_back("StartRecording " + std::to_string(trigger));
  }
  void StopRecordingForReason(std::uint32_t reason, bool immediately) override {
    // Reason 2 with immediately set records "StopRecordingForReason 2 now"; the recording field
    // stays as the test left it.
    calls.push_back("StopRecordingForReason " + std::to_string(reason) + (immediately ? " now" : " later"));
  }
  void ViewLiveSource() override { calls.push_back("ViewLiveSource"); }
  void NotifyPlaybackRequested() override { calls.push_back("NotifyPlaybackRequested"); }
  void LogUsageEvent(const char* category, const char* action, const char* label) override {
    // Joins the parts with slashes into one string; category, action and label must not be null.
    usage.push_back(std::string(category) + "/" + action + "/" + label);
  }
  void PostStatusMessage(const std::u16string& text, double seconds, int kind, bool flush) override {
    status.push_back({text, seconds, kind, flush});
  }
  bool IsProjectOpen() override { return projectOpen; }
  kelvra::ui::CClipInfoPtr GetPreviewClip() override { return previewClip; }
  bool TextFieldHasFocus() override { return textFocus; }
  void AddCommandAttachment(zul::uisupport::CommandAttachment* a) override { attachments.push_back(a); }
  void RemoveCommandAttachment(zul::uisupport::CommandAttachment* a) override { std::erase(attachments, a); }
  void AddTransportListeners(kelvra::ui::PlayerUIListener* player, kelvra::ui::ProjectUIListener* project,
                             kelvra::ui::KeyboardShortcutsUIListener* shortcuts) override {
    // Callers may pass null for the kinds they do not listen to; skipping those keeps the lists
    // free of null pointers.
    if (player) playerListeners.push_back(player);
    if (project) projectListeners.push_back(project);
    if (shortcuts) shortcutListeners.push_back(shortcuts);
  }
  void RemoveTransportListeners(kelvra::ui::PlayerUIListener* player, kelvra::ui::ProjectUIListener* project,
                                kelvra::ui::KeyboardShortcutsUIListener* shortcuts) override {
    // A null argument needs no check here, since null is never stored and so nothing matches it.
    std::erase(playerListeners, player);
    std::erase(projectListeners, project);
    std::erase(shortcutListeners, shortcuts);
  }
  void AddListeners(kelvra::ui::RecordingUIListener* recording, kelvra::ui::TimecodeUIListener* timecode,
                    kelvra::ui::ClipUIListener* clip) override {
    // The parameter hides the bool field of the same name, so this tests the listener pointer, not
    // the recorder state.
    if (recording) recordingListeners.push_back(recording);
    if (timecode) timecodeListeners.push_back(timecode);
    if (clip) clipListeners.push_back(clip);
  }
  void RemoveListeners(kelvra::ui::RecordingUIListener* recording, kelvra::ui::TimecodeUIListener* timecode,
                       kelvra::ui::ClipUIListener* clip) override {
    std::erase(recordingListeners, recording);
    std::erase(timecodeListeners, timecode);
    std::erase(clipListeners, clip);
  }

  // Seeks note when they would play their frame's sound.
  std::string Audio() const { return scrubAudio ? " with sound" : ""; }

  // The defaults describe an idle monitor with no source, clip or project, but with player
  // control, resources and scrub sound available.
  Source source = Source::kNone;
  bool clipLoaded = false;
  bool recording = false;
  bool playerControl = true;
  bool haveResources = true;
  bool scrubbing = false;
  bool playerItemActive = false;
  bool videoInput = false;
  bool scrubAudio = true;
  bool projectOpen = false;
  bool textFocus = false;
  kelvra::ui::CClipInfoPtr previewClip;
  std::vector<std::string> usage;
  struct StatusMessage {
    std::u16string text;
    double seconds;
    int kind;
    bool flush;
    // Compares all four fields, seconds exactly, so a test can check the whole status list against
    // expected messages.
    bool operator==(const StatusMessage&) const = default;
  };
  std::vector<StatusMessage> status;
  std::vector<zul::uisupport::CommandAttachment*> attachments;
  std::vector<kelvra::ui::PlayerUIListener*> playerListeners;
  std::vector<kelvra::ui::ProjectUIListener*> projectListeners;
  std::vector<kelvra::ui::KeyboardShortcutsUIListener*> shortcutListeners;
  yului::utility::OS_ResourceManager resources;
  // Filled by the test; the key must equal the requested path exactly.
  std::map<std::u16string, kelvra::ui::CClipInfoPtr> clips;
  // Commands of different kinds share this list, so a test can check their order relative to each
  // other.
  std::vector<std::string> calls;
  // The listener lists hold borrowed pointers; a listener must be removed or outlive any
  // notification the test raises through them.
  std::vector<kelvra::mezzanine::Crossbar::CrossbarUIListener*> crossbarListeners;
  std::vector<kelvra::ui::RecordingUIListener*> recordingListeners;
  std::vector<kelvra::ui::TimecodeUIListener*> timecodeListeners;
  std::vector<kelvra::ui::ClipUIListener*> clipListeners;
  std::vector<kelvra::ui::AudioUIListener*> audioListeners;
};

}  // namespace fieldmonitortest
