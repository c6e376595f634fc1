/*
 * Keeps a list of recent file paths, newest first and without duplicates, and mirrors it in the
 * private settings as values MRU0, MRU1 and so on. The list is loaded before the base start-up
 * runs, and changes to it are written back at once through SyncMRUList.
 */
#include "zul/app/DocumentApplication.h"

#include <algorithm>

#include "yulcore/Utf16.h"

namespace zul::app {

namespace {

constexpr std::size_t kMaxStored = 100;

std::u16string MruName(std::size_t index) { return u"MRU" + yulcore::ToUTF16(std::to_string(index)); }

}  // namespace

DocumentApplication::DocumentApplication() = default;
DocumentApplication::~DocumentApplication() = default;

bool DocumentApplication::InitApplication(const AppInitArgs& args) {
  LoadMRUList();
  return App::InitApplication(args);
}

void DocumentApplication::TerminateApplication() { App::TerminateApplication(); }

void DocumentApplication::LoadMRUList() {
  recent_.clear();
  PrivateSettings& settings = GetDodPrivateSettings();
  for (std::size_t i = 0; i < kMaxStored; ++i) {
    std::optional<std::u16string> path = settings.GetString(MruName(i));
    // The values are numbered without gaps, so the first missing one ends the list.
    if (!path) break;
    if (!path->empty() && std::find(recent_.begin(), recent_.end(), *path) == recent_.end())
      recent_.push_back(*path);
  }
  if (recent_.size() > maximum_) recent_.resize(maximum_);
}

void DocumentApplication::AddRecentFile(const std::u16string& path) {
  if (path.empty()) return;
  // Removing the path first makes a repeated file move to the front: adding b to [a, b] gives [b,
  // a].
  recent_.erase(std::remove(recent_.begin(), recent_.end(), path), recent_.end());
  recent_.insert(recent_.begin(), path);
  if (recent_.size() > maximum_) recent_.resize(maximum_);
  SyncMRUList();
}

void DocumentApplication::RecentFilesRemove(const std::u16string& path) {
  auto end = std::remove(recent_.begin(), recent_.end(), path);
  // An unknown path changes nothing, so nothing is written.
  if (end == recent_.end()) return;
  recent_.erase(end, recent_.end());
  SyncMRUList();
}

void DocumentApplication::SetMaximumRecentFiles(std::size_t maximum) {
  maximum_ = std::min(maximum, kMaxStored);
  if (recent_.size() > maximum_) {
    recent_.resize(maximum_);
    SyncMRUList();
  }
}

void DocumentApplication::SyncMRUList() {
  PrivateSettings& settings = GetDodPrivateSettings();
  for (std::size_t i = 0; i < recent_.size(); ++i)
    if (settings.GetString(MruName(i)) != recent_[i]) settings.SetString(MruName(i), recent_[i]);
  // Entries beyond the list are gone.
  for (const std::u16string& name : settings.GetValueNames()) {
    // Other settings share this key, so only "MRU" followed by one to four digits is considered.
    // That also keeps std::stoul from throwing on empty or oversized text. With two entries left,
    // MRU2 is deleted and MRU1 stays.
    if (name.size() <= 3 || name.compare(0, 3, u"MRU") != 0) continue;
    std::string digits = yulcore::ToUTF8(name.substr(3));
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 4) continue;
    if (static_cast<std::size_t>(std::stoul(digits)) >= recent_.size()) settings.DeleteValue(name);
  }
}

}  // namespace zul::app
