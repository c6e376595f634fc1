/*
 * Rebuilds the workspace part of a Qt menu and maps its command ids to workspace names.
 * SetWorkspaceItems removes the actions it added earlier, then gives each name an id from IdFor,
 * and a triggered item passes that id to the sink.
 */
#include "yulworkspace/workspace/PlatformMenuHelperBase.h"

#include <QAction>
#include <QMenu>

#include "yului/ui/Guard.h"

namespace yulworkspace::workspace {

namespace {
constexpr std::uint32_t kBlock = 32;
}  // namespace

PlatformMenuHelperBase::PlatformMenuHelperBase(QMenu* menu, CommandReserver reserver, CommandSink sink)
    : menu_(menu), reserver_(std::move(reserver)), sink_(std::move(sink)) {}

PlatformMenuHelperBase::~PlatformMenuHelperBase() {
  // The actions' handlers capture this helper, so they must not outlive it. An action already
  // destroyed with its menu reads as null here, and deleting null does nothing.
  for (QPointer<QAction>& action : added_) delete action.data();
}

// Ids are reserved in blocks and kept across rebuilds, so a row keeps its id: index 31 uses the
// first block, index 32 reserves a second. Returns 0 when none can be reserved.
std::int32_t PlatformMenuHelperBase::IdFor(std::size_t index) {
  while (ids_.size() <= index) {
    std::int32_t first = reserver_ ? reserver_(kBlock) : 0;
    if (first <= 0) return 0;
    for (std::uint32_t i = 0; i < kBlock; ++i) ids_.push_back(first + static_cast<std::int32_t>(i));
  }
  return ids_[index];
}

void PlatformMenuHelperBase::SetWorkspaceItems(const std::vector<std::u16string>& names,
                                               const std::u16string& current) {
  for (QPointer<QAction>& action : added_) delete action.data();
  added_.clear();
  names_.clear();
  if (!menu_ || names.empty()) return;
  added_.emplace_back(menu_->addSeparator());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::int32_t id = IdFor(i);
    // Without an id an item could not be routed, so the list ends here.
    if (id == 0) break;
    QAction* action = menu_->addAction(QString::fromStdU16String(names[i]));
    action->setData(id);
    action->setCheckable(true);
    action->setChecked(names[i] == current);
    names_[id] = names[i];
    QObject::connect(action, &QAction::triggered, menu_.data(), [this, id] {
      if (sink_) yului::ui::Guarded([&] { sink_(id); });
    });
    added_.emplace_back(action);
  }
}

std::optional<std::u16string> PlatformMenuHelperBase::WorkspaceForCommand(std::int32_t command) const {
  auto it = names_.find(command);
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int32_t> PlatformMenuHelperBase::CommandForWorkspace(const std::u16string& name) const {
  for (const auto& [id, n] : names_)
    if (n == name) return id;
  return std::nullopt;
}

}  // namespace yulworkspace::workspace
