#include "framework/debug/Server.h"

#include <cstring>
#include <string>

namespace qd::debug {

Server& Server::Get() {
  static Server* server = new Server;
  return *server;
}

std::uint32_t Server::Register(const char* path, std::int32_t type, void* value) {
  if (!path) return 0;
  const char* slash = std::strchr(path, '/');
  if (!slash) return 0;
  Registry& registry = Get().registry_;
  auto [groupId, isNew] = registry.AddGroup(std::string(path, slash));
  (void)isNew;
  return registry.AddItem(groupId, std::string(slash + 1), type, value);
}

}  // namespace qd::debug
