/*
 * Replaces an importer module's calls into its plug-in with scripted ones. The open, information,
 * static and instance calls log their selector, fill their outputs from public fields, and take
 * their result from a map in which an unset selector answers 0. One lock guards the log and the
 * answers, so SetAnswer and Count can run while other threads send selectors. The public fields
 * have no lock, so set them before such calls begin.
 */
#pragma once

// A classic importer module without a plug-in for tests of importer
// instances and of the importer objects it makes: it logs the selectors it is sent, answers each as scripted,
// and plays the plug-in's part of the open, information and record-date calls.

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "Importer/ImporterModule.h"

namespace ingesthub_testing {

class ScriptedImporterModule final : public QV::ImporterModule {
 public:
  static KWB::InterfaceRef<ScriptedImporterModule> Make() {
    return KWB::InterfaceRef<ScriptedImporterModule>::Adopt(new ScriptedImporterModule);
  }

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::u16string GetMatchName() override { return u"scripted"; }
  std::u16string GetTitle() override { return u"Scripted"; }
  bool GetSupportsVersion7() override { return true; }
  bool GetSupportsVersion8() override { return true; }

  std::int32_t OpenFile(std::int32_t* fileRef, ImporterOpenRecord* record) override {
    // The open is logged and answered under 39, and the information call under 37; tests pass
    // these numbers to SetAnswer and Count.
    Log(39);
    reopenFlags.push_back(record->reopen);
    const std::int32_t answer = Answer(39);
    // A nonzero answer ends the open before any output is written, though the call and its reopen
    // flag are already recorded.
    if (answer != 0) return answer;
    *fileRef = 7;
    // Private data already in the record is kept; only a null pointer is replaced, by the address
    // of this module's own field.
    if (record->privatedata == nullptr) record->privatedata = &privateData;
    record->outExtraMemoryUsage = extraMemory;
    return 0;
  }
  std::int32_t GetFileInfo(ImporterFileAccessRecord*, void* infoRecord) override {
    Log(37);
    // Copies as many bytes as the test put in infoBytes, whatever the answer, so the caller's
    // record must be at least that large.
    std::memcpy(infoRecord, infoBytes.data(), infoBytes.size());
    return Answer(37);
  }
  // Succeeds without logging, so Count does not see this call.
  std::int32_t OpenThroughModule(const std::array<std::intptr_t, 5>&) override { return 0; }
  std::int32_t CallStaticSelector(std::int32_t selector, std::intptr_t param1,
                                  std::intptr_t param2) override {
    Log(selector);
    if (staticCall) staticCall(selector, param1, param2);
    return Answer(selector);
  }
  std::int32_t CallInstanceSelector(std::vector<std::uint8_t>*, std::int32_t selector, std::intptr_t param1,
                                    std::intptr_t, com::GUID) override {
    Log(selector);
    if (selector == static_cast<std::int32_t>(ImportSelector::GetRecordDateTime))
      std::memcpy(reinterpret_cast<void*>(param1), &recordDate, sizeof recordDate);
    if (selector == static_cast<std::int32_t>(ImportSelector::CreateAsyncImporter)) {
      auto* creation = reinterpret_cast<ImporterAsyncRecord*>(param1);
      // Both outputs are written whatever answer is scripted; asyncEntry stays null unless the
      // test sets it.
      creation->outAsyncEntry = asyncEntry;
      creation->outAsyncImporter = &privateData;
    }
    // The call is already logged and its record written at this point, so Count includes it;
    // instanceCall and the scripted answer are skipped.
    if (throwOn == selector) throw std::runtime_error("scripted throw");
    // Runs while lock_ is free, so the function may itself call SetAnswer or Count, and an answer
    // it sets for this selector applies to this very call.
    if (instanceCall) instanceCall(selector);
    return Answer(selector);
  }

  void SetAnswer(std::int32_t selector, std::int32_t answer) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_[selector] = answer;
  }
  int Count(std::int32_t selector) {
    std::lock_guard<std::mutex> hold(lock_);
    int count = 0;
    for (std::int32_t sent : log_) count += sent == selector ? 1 : 0;
    return count;
  }
  void SetTakesInfoText(bool takes) { info_.takesInfoText = takes ? 1 : 0; }
  void SetNoFile(bool noFile) { info_.noFile = noFile ? 1 : 0; }
  void SetHasSetup(bool hasSetup) { info_.hasSetup = hasSetup ? 1 : 0; }

  // What the plug-in's part writes.
  int privateData = 0;
  std::int32_t extraMemory = 0;
  std::vector<std::uint8_t> infoBytes;
  ImporterRecordDateRecord recordDate{};
  ImporterAsyncEntryFunc asyncEntry = nullptr;
  std::int32_t throwOn = -1;
  std::function<void(std::int32_t selector, std::intptr_t param1, std::intptr_t param2)> staticCall;
  // Runs in each instance selector's call, before its answer.
  std::function<void(std::int32_t selector)> instanceCall;
  std::vector<std::int32_t> reopenFlags;

 private:
  void Log(std::int32_t selector) {
    std::lock_guard<std::mutex> hold(lock_);
    log_.push_back(selector);
  }
  std::int32_t Answer(std::int32_t selector) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = answers_.find(selector);
    return found == answers_.end() ? 0 : found->second;
  }

  std::atomic<std::int32_t> references_{1};
  std::mutex lock_;
  std::map<std::int32_t, std::int32_t> answers_;
  std::vector<std::int32_t> log_;
};

}  // namespace ingesthub_testing
