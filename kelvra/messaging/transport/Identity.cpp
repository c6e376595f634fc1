/*
 * Supplies two per-user strings and the MD5 digests built with one of them. getUserID and
 * getSigningKey go through Cached, which answers from memory or falls back to
 * readOrCreateRegistryString, and that asks makeRandomId for a value when the hive holds none.
 * messageDigest fetches the key and passes it to computeDigest; digestsEqual compares two results.
 * gMutex guards both cache pointers, which are set by initIdentity and dropped by releaseIdentity;
 * while they are null the getters still work, but read the registry on each call.
 */
#include "messaging/transport/Identity.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "registry/Store.h"

namespace ZqObjects {

namespace {

constexpr std::u16string_view kKeyPath = u"Software\\Vostrel\\IAC";
constexpr char kSeparator = '|';
constexpr std::int32_t kMaxCached = 40;

std::mutex gMutex;
std::unique_ptr<SoString> gUserId;
std::unique_ptr<SoString> gSigningKey;

// "%X" per byte: no leading zero, so 0x0A is "A" and 0x00 is "0".
void AppendHexBytes(SoString& out, const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Two digits for each of at most 40 bytes; the loop below stops at the same 40, so the two
  // numbers must change together.
  char hex[2 * 40];
  std::int32_t n = 0;
  for (std::size_t i = 0; i < count && i < 40; ++i) {
    if (bytes[i] >= 16) hex[n++] = kDigits[bytes[i] >> 4];
    hex[n++] = kDigits[bytes[i] & 15];
  }
  out.append(hex, n);
}

// Looks in the cache, reads the registry with gMutex released, then stores. Two threads may both
// miss, but the registry keeps one value, so both store the same text.
SoString Cached(std::unique_ptr<SoString>& cache, std::u16string_view name) {
  {
    std::lock_guard<std::mutex> guard(gMutex);
    if (cache && cache->length() >= 1) return *cache;
  }
  SoString value = readOrCreateRegistryString(kKeyPath, name);
  std::lock_guard<std::mutex> guard(gMutex);
  // releaseIdentity may have run while the lock was down, so the pointer is tested again. Empty
  // text stays out, and the next call asks the registry anew.
  if (cache && value.length() >= 1 && value.length() <= kMaxCached) *cache = value;
  return value;
}

// Answers nullopt for a missing value and for one that is not a string, so the caller treats both
// as absent.
std::optional<SoString> ReadValue(const registry::HiveFile& hive, std::u16string_view keyPath,
                                  std::u16string_view valueName) {
  const registry::Value* value = hive.Find(keyPath, valueName);
  if (value == nullptr) return std::nullopt;
  const auto text = value->AsString();
  if (!text) return std::nullopt;
  return SoString::FromUtf16(text->data(), static_cast<std::int32_t>(text->size()));
}

}  // namespace

void initIdentity() {
  {
    std::lock_guard<std::mutex> guard(gMutex);
    gUserId = std::make_unique<SoString>();
    gSigningKey = std::make_unique<SoString>();
  }
  // Called after the block has ended: Cached locks gMutex itself, and one thread must not lock a
  // std::mutex twice. The results are dropped; the calls serve to fill the caches.
  getUserID();
  getSigningKey();
}

void releaseIdentity() {
  std::lock_guard<std::mutex> guard(gMutex);
  gUserId.reset();
  gSigningKey.reset();
}

SoString getUserID() { return Cached(gUserId, u"UserID"); }
SoString getSigningKey() { return Cached(gSigningKey, u"MD5ID"); }

SoString makeRandomId() {
  unsigned char bytes[16];
  SoString id;
  if (RAND_bytes(bytes, sizeof bytes) != 1) return id;
  AppendHexBytes(id, bytes, sizeof bytes);
  // Unlike a plain memset, this wipe is not optimised away although the array is dead afterwards.
  OPENSSL_cleanse(bytes, sizeof bytes);
  return id;
}

SoString readOrCreateRegistryString(std::u16string_view keyPath, std::u16string_view valueName) {
  using registry::Hive;
  using registry::Store;
  if (const auto value = Store::Query(Hive::kCurrentUser, keyPath, valueName)) {
    if (const auto text = value->AsString())
      return SoString::FromUtf16(text->data(), static_cast<std::int32_t>(text->size()));
  }
  // Made under the hive's lock and only when still absent there: a process
  // that lost the race takes the winner's value.
  std::optional<SoString> kept;
  const std::int32_t rc = Store::Rewrite(Hive::kCurrentUser, [&](registry::HiveFile& hive) {
    if ((kept = ReadValue(hive, keyPath, valueName))) return false;
    const SoString fresh = makeRandomId();
    char16_t units[64];
    const std::int32_t n = fresh.toUtf16(units, 63);
    hive.Set(keyPath, valueName,
             registry::Value::String(std::u16string_view(units, static_cast<std::size_t>(n))));
    return true;
  });
  // Tested before rc: a value found under the lock counts whatever Rewrite returned.
  if (kept) return *kept;
  if (rc != registry::kSuccess) return SoString();
  if (const auto value = Store::Query(Hive::kCurrentUser, keyPath, valueName)) {
    if (const auto text = value->AsString())
      return SoString::FromUtf16(text->data(), static_cast<std::int32_t>(text->size()));
  }
  return SoString();
}

namespace {
// The digest's implementation, looked up once: a lookup for every message
// cost more than the digest of a 1 KiB text itself.
const EVP_MD* Md5() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md;
}
}  // namespace

SoString computeDigest(std::string_view text, std::string_view key) {
  SoString digest;
  // One context per thread, made ready again for each digest.
  thread_local std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                           &EVP_MD_CTX_free);
  // Starting the context again discards whatever an earlier digest on this thread left in it, even
  // one that failed halfway.
  if (!ctx || Md5() == nullptr || EVP_DigestInit_ex2(ctx.get(), Md5(), nullptr) != 1) return digest;
  const char separator = kSeparator;
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestUpdate(ctx.get(), key.data(), key.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), &separator, 1) != 1 ||
      EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), &separator, 1) != 1 ||
      EVP_DigestUpdate(ctx.get(), key.data(), key.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), hash, &size) != 1)
    return digest;
  AppendHexBytes(digest, hash, std::min<unsigned int>(size, 40));
  return digest;
}

SoString messageDigest(std::string_view text) {
  const SoString key = getSigningKey();
  // Without a key every digest would be one anybody can compute.
  if (key.empty()) return SoString();
  return computeDigest(text, key.view());
}

bool digestsEqual(std::string_view a, std::string_view b) {
  // An empty text is what a failed digest looks like, so two failures do not count as a match.
  // CRYPTO_memcmp takes one length for both sides, hence the size test first.
  if (a.empty() || b.empty() || a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ZqObjects
