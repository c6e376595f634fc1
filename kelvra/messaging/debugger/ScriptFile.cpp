/*
 * Reads a script through the engine's file layer and turns its error codes into a line that names
 * the path.
 */
#include "messaging/debugger/ScriptFile.h"

#include "Jaxtel/ZqFile.h"
#include "yulcore/Utf16.h"

namespace ZqObjects::ScriptFile {

int read(const std::string& path, std::u16string& text) {
  // Cleared first, so a path that does not resolve leaves no earlier text behind.
  text.clear();
  ZqCore::FileSpec spec;
  if (const int code = spec.resolve(yulcore::ToUTF16(path)); code != 0) return code;
  return ZqCore::ReadScriptText(spec, text);
}

std::string errorText(int code, const std::string& path) {
  switch (code) {
    case kErrorOpen:
      return "Error: cannot open " + path;
    case kErrorNotRegular:
      return "Error: not a regular file: " + path;
    case kErrorTooLarge:
      return "Error: file too large: " + path;
    default:
      return "Error: cannot read " + path;
  }
}

}  // namespace ZqObjects::ScriptFile
