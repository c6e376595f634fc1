/*
 * Answers localisation keys with display text, through the registered localizer or a base one that
 * cuts the default text out of the key. Localize takes its own reference from Get under the lock
 * and calls Lookup after the lock is released, so a slow lookup holds up no other thread.
 */
#include "yulcore/Localizer.h"

#include <mutex>

namespace yulcore::config {

namespace {

std::mutex& LocalizerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Localizer>& Registered() {
  // Allocated and not destroyed, so code that runs at process exit can still reach it.
  static std::shared_ptr<Localizer>* localizer = new std::shared_ptr<Localizer>;
  return *localizer;
}

}  // namespace

Localizer::~Localizer() = default;

UTF16String Localizer::Lookup(std::string_view key) { return DefaultText(key); }

UTF16String Localizer::DefaultText(std::string_view key) {
  const std::string_view asGiven = key;
  if (key.size() >= 3 && key.substr(0, 3) == "($$") {
    key.remove_prefix(1);
    if (!key.empty() && key.back() == ')') key.remove_suffix(1);
  }
  // The first "=" splits: "($$$/A=x=y)" gives "x=y".
  std::size_t equals = key.find('=');
  if (equals == std::string_view::npos) return ToUTF16(asGiven);
  std::string_view text = key.substr(equals + 1);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return ToUTF16(out);
}

std::shared_ptr<Localizer> Localizer::Get() {
  std::lock_guard lock(LocalizerMutex());
  // After Set with null, the next call makes a new base object here.
  if (!Registered()) Registered() = std::make_shared<Localizer>();
  return Registered();
}

void Localizer::Set(std::shared_ptr<Localizer> localizer) {
  std::lock_guard lock(LocalizerMutex());
  Registered() = std::move(localizer);
}

UTF16String Localize(std::string_view key) { return Localizer::Get()->Lookup(key); }

}  // namespace yulcore::config
