#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Movlink32Client {

// A codec the server decodes.
struct ServerCodecEntry {
  std::uint32_t code = 0;  // four characters, the first in the top byte
  std::u16string name;
};

// The connection to the QuickTime server.
class IMovlink32Client {
 public:
  virtual ~IMovlink32Client() = default;
  // Whether the server can be used. The debug switch
  // "QTServerUnavailable" says it cannot (tests of the reader alone).
  virtual bool Available() = 0;
  // The QuickTime codec types the server decodes.
  virtual void FillCodecList(std::vector<ServerCodecEntry>* codecs) = 0;
};

std::shared_ptr<IMovlink32Client> Create();

}  // namespace Movlink32Client
