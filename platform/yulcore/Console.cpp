/*
 * Runs command lines against a process-wide table of named commands, and gives each thread a
 * diagnostic stream that feeds the log. The table is reached only under its mutex, while commands
 * run outside it. Stream text gathers in a per-thread buffer until a newline, a flush or the
 * thread's end sends it to debug::Trace.
 */
#include "yulcore/Console.h"

#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

#include "yulcore/Trace.h"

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
  // Just one space is dropped after the name: "  foo  a b" gives the name "foo" and the arguments
  // " a b".
  const std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);
  Command command;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> hold(RegistryMutex());
    // Tested before the table, so a command registered as "con.help" is listed but never run.
    if (name == "con.help") {
      for (const auto& entry : Registry()) names.push_back(entry.first);
    } else {
      auto it = Registry().find(name);
      if (it == Registry().end()) return false;
      // Copied so that it can run after the lock is released; a command that itself registers or
      // unregisters one would otherwise lock this non-recursive mutex twice.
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

namespace {

// Hands each whole line written to it to the log's sink; what is left of a
// line goes at a flush or when its thread ends.
class LogLines : public std::streambuf {
 public:
  ~LogLines() override { sync(); }

 protected:
  // No put area is set, so each character written comes through here.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    line_.push_back(ch);
    if (ch == '\n') {
      debug::Trace(line_);
      line_.clear();
    }
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(text[i]));
    return count;
  }
  int sync() override {
    // An unfinished line goes out without a newline; a flush right after a newline logs nothing.
    if (!line_.empty()) debug::Trace(line_);
    line_.clear();
    return 0;
  }

 private:
  std::string line_;
};

}  // namespace

// One stream a thread, so lines of two threads never mix.
std::ostream& Debug() {
  // Declared before the stream, so it is destroyed after it and the stream never points to a dead
  // buffer.
  thread_local LogLines lines;
  thread_local std::ostream stream(&lines);
  return stream;
}

}  // namespace yulcore::utility::streams
