/*
 * Keeps one typed property member per row of kAudioAnalyzerDefaults and uses it to carry values
 * from a property set to the analyzer. Bind seeds the members from the analyzer, binds them to the
 * set, applies the results and then subscribes. After that, a notification refreshes and applies
 * just the member whose atom matches. One index stands for the same parameter in the table,
 * `atoms` and `members`.
 */
#include "analysis/audio/AudioAnalyzerBinding.h"

#include <variant>

#include "framework/property/Atom.h"
#include "framework/property/Property.h"

namespace qd::ctrl {

using namespace qd::property;

struct AudioAnalyzerBinding::Members {
  using Float = Property<float, kTypeFloat32>;
  using Int = Property<std::int32_t, kTypeInt32>;
  using UInt = Property<std::uint32_t, kTypeUInt32>;
  using Member = std::variant<std::unique_ptr<Float>, std::unique_ptr<Int>, std::unique_ptr<UInt>>;

  std::array<QDAtom, kAudioAnalyzerParamCount> atoms{};
  std::array<Member, kAudioAnalyzerParamCount> members;

  Members() {
    for (std::size_t i = 0; i < members.size(); ++i) {
      const AudioAnalyzerParam& p = kAudioAnalyzerDefaults[i];
      // The name goes in without its length, so names in the table must stay null-terminated
      // literals.
      atoms[i] = QDGetAtom(p.name.data(), true);
      switch (p.type) {
        case kTypeInt32:
          members[i] = std::make_unique<Int>(atoms[i], static_cast<std::int32_t>(p.value));
          break;
        case kTypeUInt32:
          members[i] = std::make_unique<UInt>(atoms[i], static_cast<std::uint32_t>(p.value));
          break;
        default:
          members[i] = std::make_unique<Float>(atoms[i], static_cast<float>(p.value));
          break;
      }
    }
  }

  double Value(std::size_t i) const {
    return std::visit([](const auto& m) { return static_cast<double>(m->Get()); }, members[i]);
  }
  void SetLocal(std::size_t i, double value) {
    // The double is converted to the member's own type, so 3.7 becomes 3 in an integer member.
    std::visit([value](auto& m) { *m = static_cast<std::decay_t<decltype(m->Get())>>(value); }, members[i]);
  }
  template <class F>
  void Each(F f) {
    for (auto& m : members) std::visit([&f](auto& p) { f(*p); }, m);
  }
};

AudioAnalyzerBinding::AudioAnalyzerBinding(AudioAnalyzer& analyzer)
    : analyzer_(analyzer), members_(std::make_unique<Members>()) {}

// Unsubscribes while members_ still exists, because a notification would read it.
AudioAnalyzerBinding::~AudioAnalyzerBinding() { Bind(nullptr); }

void AudioAnalyzerBinding::Bind(IPropertySet* set) {
  if (set_ != nullptr) {
    // Notifications stop before the members detach, and the reference taken at binding is given up
    // last because the steps before it still use the set.
    set_->Unadvise(this, 0, 0);
    members_->Each([](auto& m) { m.Detach(true); });
    set_->Release();
    set_ = nullptr;
  }
  if (set == nullptr) return;
  set->AddRef();
  set_ = set;
  // Entries the set lacks are created with what the analyzer holds now.
  for (std::size_t i = 0; i < kAudioAnalyzerDefaults.size(); ++i)
    if (auto v = analyzer_.GetParameter(kAudioAnalyzerDefaults[i].name)) members_->SetLocal(i, *v);
  members_->Each([set](auto& m) { m.Bind(set, true); });
  // Pushes every value once, since an entry already in the set may differ from what the analyzer
  // held.
  for (std::size_t i = 0; i < kAudioAnalyzerDefaults.size(); ++i) Apply(i);
  set_->Advise(this, 0, 0, 0);
}

void AudioAnalyzerBinding::Apply(std::size_t index) {
  analyzer_.SetParameter(kAudioAnalyzerDefaults[index].name, members_->Value(index));
}

void AudioAnalyzerBinding::OnPropertyChanged(IPropertySet* set, QDAtom atom, std::int32_t, std::uint32_t) {
  if (set != set_ || set_ == nullptr) return;
  for (std::size_t i = 0; i < members_->atoms.size(); ++i) {
    if (members_->atoms[i] != atom) continue;
    // A member kept apart from the set's storage reads the new value first.
    std::visit([](auto& m) { m->Refresh(); }, members_->members[i]);
    Apply(i);
    return;
  }
}

}  // namespace qd::ctrl
