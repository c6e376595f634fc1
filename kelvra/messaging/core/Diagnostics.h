#pragma once
// The library's state as a tree of lines, "path;flag;label;value;" (flag 1
// for a node with children, 0 for a leaf), and its readable text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "messaging/core/SoString.h"
#include "messaging/core/Tellwyn.h"

namespace TellwynData {
class MessageQueue;
}

namespace ZqObjects {

struct DiagnosticsLine {
  std::string path;
  bool hasChildren = false;
  std::string label;
  std::string value;
};

// Reads the line at `at`: the position behind its line feed, or none for an
// invalid line (no path, a flag that is not "0" or "1", no label).
std::optional<std::size_t> parseDiagnosticsLine(std::string_view text, std::size_t at, DiagnosticsLine& line);

// "%H:%M:%S" of a time in seconds since 1970, local clock.
std::string clockTime(std::int64_t seconds);

void dumpMessage(const Tellwyn::Message& message, SoString& out, std::string_view prefix);
std::size_t dumpQueue(const TellwynData::MessageQueue& queue, SoString& out, std::string_view path);
void dumpEndpoint(Tellwyn& endpoint, SoString& out, std::string_view prefix);
// The whole dump (context, messaging thread, endpoints, connector); with
// `asText` the readable text headed "Tellwyn Diagnostics".
void dumpDiagnostics(SoString& out, bool asText);
std::string diagnosticsText(std::string_view tree);

}  // namespace ZqObjects
