#pragma once

#include <cstdint>
#include <string>

namespace yulcore::config {

// The name of the program using the library (the title of its message
// boxes); the application framework sets it from the application's name
// when the application starts. Empty until then.
std::u16string GetClientName();
void SetClientName(std::u16string name);

// The build number of the program, shown in its About box.
std::int32_t GetClientBuildNumber();

}  // namespace yulcore::config
