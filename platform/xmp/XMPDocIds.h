#pragma once
// Identifiers of XMP documents and their instances, shared by every set of
// document operations so that all of them mint ids the same way.

#include <string>

namespace xmp {

// "xmp.did:" or "xmp.iid:" (the prefix given) and a new unique GUID text.
std::string NewXMPId(const char* prefix);
inline std::string NewDocumentId() { return NewXMPId("xmp.did:"); }
inline std::string NewInstanceId() { return NewXMPId("xmp.iid:"); }

}  // namespace xmp
