#pragma once
#include <string>

namespace yulcore::config {

// The version of the program using the library.
std::u16string GetClientVersion();

}  // namespace yulcore::config

namespace yulcore::filesupport::commondirs {

// The full path of the running program's executable file.
std::u16string MainExecutableFile();

}  // namespace yulcore::filesupport::commondirs
