#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::ui {

// What every screenplay-parser request carries: the file and the three
// callbacks with their context, called on the worker thread.
class ScriptParserRequestBase {
 public:
  using Started = void (*)(void* context);
  using Done = void (*)(void* context, const std::vector<std::u16string>& ids,
                        const std::vector<std::string>& packets);
  using Failed = void (*)(void* context, const std::int32_t* code);

  ScriptParserRequestBase(std::u16string path, Started started, Done done, Failed failed, void* context)
      : path_(std::move(path)), started_(started), done_(done), failed_(failed), context_(context) {}
  virtual ~ScriptParserRequestBase() = default;

 protected:
  std::u16string path_;
  Started started_;
  Done done_;
  Failed failed_;
  void* context_;
};

}  // namespace kelvra::ui
