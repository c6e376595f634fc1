#include "yulcore/Console.h"

#include <iostream>
#include <map>
#include <mutex>
#include <vector>

namespace yulcore::console {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, Command>& Registry() {
  static auto* commands = new std::map<std::string, Command>;
  return *commands;
}

}  // namespace

void RegisterCommand(const std::string& name, Command command) {
  std::lock_guard<std::mutex> hold(RegistryMutex());
  Registry()[name] = std::move(command);
}

void UnregisterCommand(const std::string& name) {
  std::lock_guard<std::mutex> hold(RegistryMutex());
  Registry().erase(name);
}

bool ExecuteCommand(const UTF16String& line, std::ostream& out) {
  const std::string text = ToUTF8(line);
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  const std::size_t end = text.find(' ', start);
  const std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);
  Command command;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> hold(RegistryMutex());
    if (name == "con.help") {
      for (const auto& entry : Registry()) names.push_back(entry.first);
    } else {
      auto it = Registry().find(name);
      if (it == Registry().end()) return false;
      command = it->second;
    }
  }
  if (name == "con.help") {
    out << "con.help\n";
    for (const std::string& n : names) out << n << "\n";
    return true;
  }
  return command(ToUTF16(rest), out);
}

}  // namespace yulcore::console

namespace yulcore::utility::streams {

std::ostream& Debug() { return std::cerr; }

}  // namespace yulcore::utility::streams
