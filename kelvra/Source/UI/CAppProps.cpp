/*
 * Keeps the program's preferences in one root property set and gives views the child sets they
 * bind to. Load reads a file into a new root and binds the member sets to it; Save writes that
 * root back. Panels that can be opened several times draw their sets from two lists, with a map
 * per list recording which indices are taken. A hold count decides whether Destroy deletes the
 * object at once or leaves that to the last Release.
 */
#include "Source/UI/CAppProps.h"

#include "com/Result.h"
#include "framework/os/FileSystem.h"
#include "framework/property/Atom.h"
#include "framework/property/PropertySetFile.h"
#include "framework/property/ResultCodes.h"

namespace kelvra::appProps {

namespace {

constexpr std::int32_t kFailed = com::E_FAIL;

CAppProps* instance = nullptr;

}  // namespace

CAppProps* CAppProps::Get() {
  if (instance == nullptr) instance = new CAppProps();
  return instance;
}

void CAppProps::Destroy() {
  if (instance == nullptr) return;
  if (instance->holders_ == 0)
    delete instance;
  else
    instance->destroyed_ = true;
  // Cleared even when holders remain, so the next Get builds a second object while they go on
  // using the old one.
  instance = nullptr;
}

CAppProps* CAppProps::Hold() {
  CAppProps* props = Get();
  ++props->holders_;
  return props;
}

void CAppProps::Release() {
  // Works on the object itself, since after Destroy the static pointer no longer leads to it. A
  // count of zero without a Destroy leaves the object alive.
  if (--holders_ == 0 && destroyed_) delete this;
}

CAppProps::CAppProps()
    : application(QDGetAtom("Application")),
      audioPanel(QDGetAtom("AudioPanel")),
      videoPanel(QDGetAtom("VideoPanel")),
      metadataPanel(QDGetAtom("MetadataPanel")),
      clipList(QDGetAtom("ClipList")),
      cameraSetup(QDGetAtom("CameraSetup")),
      clockSetup(QDGetAtom("ClockSetup")),
      colorInfoPanel(QDGetAtom("ColorInfoPanel")),
      dvGrabberSetup(QDGetAtom("DVGrabberSetup")),
      procAmpPanel(QDGetAtom("ProcAmpPanel")),
      qualityPanel(QDGetAtom("QualityPanel")),
      tcCalcPanel(QDGetAtom("TCCalcPanel")),
      tttPanel(QDGetAtom("TTTPanel")),
      vectorScopePanel(QDGetAtom("VectorScopePanel")),
      waveformMonitorPanelList(QDGetAtom("WaveformMonitorPanelList")),
      histogramPanelList(QDGetAtom("HistogramPanelList")),
      analyzer(QDGetAtom("Analyzer")),
      root_(qd::property::kNoAtom) {
  // Every child set exists from the start, empty, so a component may bind to
  // it before the file is read; the file's own sets replace them at Load.
  EachChildSet([](qd::property::ChildSetProperty& child) {
    qd::property::IPropertySet* set = qd::property::CreatePropertySet();
    child = set;
    if (set != nullptr) set->Release();
  });
}

// In a destructor the virtual call runs this class's UnbindChildren, not an override.
CAppProps::~CAppProps() { UnbindChildren(); }

template <class F>
void CAppProps::EachChildSet(F f) {
  // The two panel lists are bound separately and root_ is never bound. A new child set must be
  // added here, or it gets no initial set and is never bound to the root.
  for (qd::property::ChildSetProperty* child :
       {&application, &audioPanel, &videoPanel, &metadataPanel, &clipList, &cameraSetup, &clockSetup,
        &colorInfoPanel, &dvGrabberSetup, &procAmpPanel, &qualityPanel, &tcCalcPanel, &tttPanel,
        &vectorScopePanel, &analyzer})
    f(*child);
}

std::int32_t CAppProps::Load(const char16_t* path) {
  qd::property::IPropertySet* fresh = qd::property::CreatePropertySet();
  if (fresh == nullptr) return qd::property::kErrOutOfMemory;
  std::int32_t result = 0;
  // A null path or a missing file leaves result at 0, and loading goes on with an empty root.
  const bool exists = path != nullptr && qd::os::GetFileFlags(path) >= 0;
  if (exists) result = qd::property::LoadPropertySetFile(path, fresh, 20);
  loadFailed_ = exists && result != 0;
  // The root is the new set whether or not the read succeeded: what the file
  // gave is kept, and the binding below fills in every missing child set.
  root_ = fresh;
  // The lists are the new root's: no open panel holds any of their sets.
  waveformHeld_.clear();
  histogramHeld_.clear();
  BindChildren();
  // Must follow the binding, so that the keys land in the new root's "Application" set.
  EnsureTestEntries();
  fresh->Release();
  return result;
}

std::int32_t CAppProps::Save(const char16_t* path) {
  // Load is what gives root_ its set, so a Save before it fails here and leaves the file at path
  // alone.
  if (root_.Get() == nullptr || path == nullptr) return kFailed;
  return qd::property::SavePropertySetFile(path, root_.Get());
}

void CAppProps::BindChildren() {
  // A child set the root lacks is stored there (the member's own empty one);
  // one it has replaces the member's.
  qd::property::IPropertySet* root = root_.Get();
  EachChildSet([root](qd::property::ChildSetProperty& child) { child.Bind(root, true); });
  waveformMonitorPanelList.Bind(root);
  histogramPanelList.Bind(root);
}

void CAppProps::UnbindChildren() {
  EachChildSet([](qd::property::ChildSetProperty& child) { child.Bind(nullptr, true); });
  waveformMonitorPanelList.Bind(nullptr);
  histogramPanelList.Bind(nullptr);
}

void CAppProps::EnsureTestEntries() {
  qd::property::IPropertySet* set = application.Get();
  {
    qd::property::Property<std::int32_t, qd::property::kTypeInt32> testInt(QDGetAtom("TestOneInt"), 52, set);
  }
  qd::property::WideStringMember testString(QDGetAtom("TestOneString"), u"\\Hello\\Dolly", set);
}

// With indices 0, 1 and 2 held, closing the panel at 1 makes the next one get 1 again, not 3. An
// index is marked as held only when the list gave a set, so a failure leaves it free.
qd::property::IPropertySet* CAppProps::HandOut(qd::property::PropertyVector& list, HeldSets& held) {
  std::int32_t index = 0;
  while (held.count(index) != 0) ++index;
  qd::property::IPropertySet* settings = list.ElementAt(index);
  if (settings != nullptr) held[index] = settings;
  return settings;
}

void CAppProps::GiveBack(HeldSets& held, qd::property::IPropertySet* settings) {
  if (settings == nullptr) return;
  // Searched by pointer because a panel knows its set but not the index. Only the mark goes; the
  // list is untouched, so the next panel at that index finds the stored settings.
  for (auto it = held.begin(); it != held.end(); ++it)
    if (it->second == settings) {
      held.erase(it);
      return;
    }
}

qd::property::IPropertySet* CAppProps::NextWaveformPanelSettings() {
  return HandOut(waveformMonitorPanelList, waveformHeld_);
}

qd::property::IPropertySet* CAppProps::NextHistogramPanelSettings() {
  return HandOut(histogramPanelList, histogramHeld_);
}

void CAppProps::ReleaseWaveformPanelSettings(qd::property::IPropertySet* settings) {
  GiveBack(waveformHeld_, settings);
}

void CAppProps::ReleaseHistogramPanelSettings(qd::property::IPropertySet* settings) {
  GiveBack(histogramHeld_, settings);
}

}  // namespace kelvra::appProps
