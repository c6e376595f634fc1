#pragma once
// The installer database library's entry points, as the messaging library
// looks them up by name. Every call answers 0 for success.
#include <cstdint>

extern "C" {

int qcdOpenSessionNoCreate(void** session);
int qcdCloseSession(void* session);
// `list`: the names, ending with a null entry; owned by the session.
int qcdGetDomainDataSubdomains(void* session, int kind, const char* const** list);
int qcdGetDomainDataKeys(void* session, int kind, const char* domain, const char* const** list);
int qcdGetDomainData(void* session, int kind, const char* domain, const char* key, const char** text);
int qcdGetLastModTime(std::uint32_t* stamp);
int capsOpenSession(void** session);
int capsCloseSession(void* session);
int capsGetLastModTime(std::uint32_t* stamp);
int capsGetPayloadData(void* session, const char* domain, int flags, const char* key, const char** text);
}

namespace vostrel_caps {
inline constexpr int kOk = 0;
inline constexpr int kNotFound = 2;
inline constexpr int kNoKey = 3;
inline constexpr int kBadText = 4;
inline constexpr int kNoSession = 9;
inline constexpr std::size_t kMaxFileBytes = 4u * 1024 * 1024;
inline constexpr std::size_t kMaxLineBytes = 64u * 1024;
}  // namespace vostrel_caps
