#pragma once

#include "ks/Ks.h"

namespace qd::audio {

// A node of a filter's topology: its id and type. The output device does
// not look at nodes.
class CKsNode {
 public:
  CKsNode(ks::ULONG id, const ks::GUID& type) : id_(id), type_(type) {}
  ks::ULONG GetId() const { return id_; }
  const ks::GUID& GetType() const { return type_; }

 private:
  ks::ULONG id_;
  ks::GUID type_;
};

}  // namespace qd::audio
