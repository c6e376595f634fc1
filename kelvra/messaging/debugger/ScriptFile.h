#pragma once
// Reading a script file a debugger names: only a regular file of at most
// kMaxBytes is read, so a device, a FIFO or a huge file answers an error
// at once instead of blocking or reading for ever.
#include <cstddef>
#include <string>

namespace ZqObjects::ScriptFile {

inline constexpr std::size_t kMaxBytes = 16u << 20;
// Error numbers of the file layer.
inline constexpr int kErrorOpen = 2;         // missing or unreadable
inline constexpr int kErrorNotRegular = 40;  // a folder, device, FIFO or socket
inline constexpr int kErrorTooLarge = 41;
inline constexpr int kErrorRead = 42;
inline constexpr int kErrorEncoding = 37;  // not valid in the encoding asked for

// The file's text: UTF-16 or UTF-32 by their byte-order marks, UTF-8 (with
// or without its mark), else read a second time as Latin-1, the system
// encoding. 0 or one of the codes above.
int read(const std::string& path, std::u16string& text);
std::string errorText(int code, const std::string& path);

}  // namespace ZqObjects::ScriptFile
