#pragma once

#include <string>
#include <string_view>

namespace yulcore::xml {

// Appends `text` (UTF-8) to XML being written, with "<", ">", "&", '"' and
// carriage returns escaped, so it reads back unchanged as text or as an
// attribute value.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace yulcore::xml
