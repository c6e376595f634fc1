#pragma once
// Reading a script file a debugger names, through the engine's file layer:
// only a regular file of at most kMaxBytes is read, so a device, a FIFO or
// a huge file answers an error at once instead of blocking or reading for
// ever.
#include <cstddef>
#include <string>

#include "Jaxtel/ZqFile.h"

namespace ZqObjects::ScriptFile {

inline constexpr std::size_t kMaxBytes = ZqCore::File::kMaxBytes;
// Error numbers of the file layer.
inline constexpr int kErrorOpen = ZqCore::kFileErrorOpen;              // missing or unreadable
inline constexpr int kErrorNotRegular = ZqCore::kFileErrorNotRegular;  // a folder, device, FIFO or socket
inline constexpr int kErrorTooLarge = ZqCore::kFileErrorTooLarge;
inline constexpr int kErrorRead = ZqCore::kFileErrorRead;
inline constexpr int kErrorEncoding = ZqCore::kFileErrorEncoding;  // not valid in the encoding asked for

// The file's text: UTF-16 or UTF-32 by their byte-order marks, UTF-8 (with
// or without its mark), else read a second time as Latin-1, the system
// encoding. 0 or one of the codes above.
int read(const std::string& path, std::u16string& text);
std::string errorText(int code, const std::string& path);

}  // namespace ZqObjects::ScriptFile
