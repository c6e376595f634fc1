#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"

namespace kelvra::appProps {

// The preferences of the program: one property set, kept in the file
// "AppPropsKelv.xml" of the user preferences folder, with one child set per
// area of the program and two vectors of child sets for the panels that can
// be opened several times. Components bind their typed members to the child
// set of their area. One instance per process, used on the UI thread.
class CAppProps {
 public:
  static constexpr char16_t kFileName[] = u"AppPropsKelv.xml";

  // The instance, created on the first call (start-up makes it).
  static CAppProps* Get();
  // Deletes the instance; a later Get creates a new one. An instance that
  // views still hold stays alive until the last of them lets it go.
  static void Destroy();
  // The instance, kept alive for the holder until it calls Release: views
  // and dialogs outlive the application's shut-down of the preferences.
  static CAppProps* Hold();
  void Release();

  CAppProps(const CAppProps&) = delete;
  CAppProps& operator=(const CAppProps&) = delete;

  // Reads `path` into a new root set, which replaces the previous root even
  // when the read fails; then binds the child sets and adds the test keys.
  // 0, or the reader's failure code. A missing file is no failure.
  std::int32_t Load(const char16_t* path);
  // Writes the root set to `path` (replacing the file only once the new one
  // is whole): 0, 0x80004005 when there is no root or the file cannot be
  // made, else the writer's code.
  std::int32_t Save(const char16_t* path);

  // The last Load found a file and could not read it completely.
  bool LoadFailed() const { return loadFailed_; }

  qd::property::IPropertySet* Root() const { return root_.Get(); }

  // The settings of a new Waveform Monitor or Histogram panel: the stored
  // child set at the lowest index of the kind's list that no open panel of
  // the kind holds (a new empty set when the list has none there), so two
  // open panels never share a set and panels opened again in order find the
  // sets of their turn. The preferences hold the set; the caller gets no
  // reference of its own. Null when the list cannot give one.
  qd::property::IPropertySet* NextWaveformPanelSettings();
  qd::property::IPropertySet* NextHistogramPanelSettings();
  // A panel that closes gives its set back, so its index is free again.
  // A set that was not handed out changes nothing.
  void ReleaseWaveformPanelSettings(qd::property::IPropertySet* settings);
  void ReleaseHistogramPanelSettings(qd::property::IPropertySet* settings);
  // How many sets of the kind open panels hold.
  std::int32_t OpenWaveformPanels() const { return static_cast<std::int32_t>(waveformHeld_.size()); }
  std::int32_t OpenHistogramPanels() const { return static_cast<std::int32_t>(histogramHeld_.size()); }

  // The child sets, in their order, and the two panel vectors; bound to the
  // root once Load has run.
  qd::property::ChildSetProperty application;
  qd::property::ChildSetProperty audioPanel;
  qd::property::ChildSetProperty videoPanel;
  qd::property::ChildSetProperty metadataPanel;
  qd::property::ChildSetProperty clipList;
  qd::property::ChildSetProperty cameraSetup;
  qd::property::ChildSetProperty clockSetup;
  qd::property::ChildSetProperty colorInfoPanel;
  qd::property::ChildSetProperty dvGrabberSetup;
  qd::property::ChildSetProperty procAmpPanel;
  qd::property::ChildSetProperty qualityPanel;
  qd::property::ChildSetProperty tcCalcPanel;
  qd::property::ChildSetProperty tttPanel;
  qd::property::ChildSetProperty vectorScopePanel;
  qd::property::PropertyVector waveformMonitorPanelList;
  qd::property::PropertyVector histogramPanelList;
  qd::property::ChildSetProperty analyzer;

 protected:
  CAppProps();
  virtual ~CAppProps();

  virtual void BindChildren();
  virtual void UnbindChildren();
  // Two keys of the "Application" set that nothing reads: "TestOneInt" (52)
  // and "TestOneString" ("\Hello\Dolly"), created when missing.
  void EnsureTestEntries();

 private:
  template <class F>
  void EachChildSet(F f);

  // The sets open panels hold, by their index in the kind's list.
  using HeldSets = std::map<std::int32_t, qd::property::IPropertySet*>;
  static qd::property::IPropertySet* HandOut(qd::property::PropertyVector& list, HeldSets& held);
  static void GiveBack(HeldSets& held, qd::property::IPropertySet* settings);
  HeldSets waveformHeld_;
  HeldSets histogramHeld_;

  // The root holds no key of its own; it is never bound.
  qd::property::ChildSetProperty root_;
  bool loadFailed_ = false;
  int holders_ = 0;
  bool destroyed_ = false;
};

}  // namespace kelvra::appProps
