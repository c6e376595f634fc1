/*
 * Starts and stops the importer and tells the host which file types and video codecs it offers.
 * Init creates the shared client of the QuickTime server and Shutdown releases it; in between,
 * ServerAvailable decides how much is offered. GetIndFormat answers one row of a fixed table per
 * index, and GetSubTypeNames merges the server's codec list with two uncompressed formats of its
 * own. The client and the codec list are module-wide and taken without a lock.
 */
#include "MovReaderFormats.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ImporterFrame/CvImportModule.h"
#include "Movlink32Client/Movlink32ClientConnection.h"
#include "Movscan/Movie.h"

using ImporterFrame::kImporterDone;
using ImporterFrame::kImporterNoMoreEntries;
using ImporterFrame::kImporterUnsupported;
using QT::FourCC;

namespace MovReaderFormats {

namespace {

// The default text of a localisation key ("$$$/path=text").
std::string Localized(const char* key) {
  // Only the first '=' separates path and text, so later ones stay in the text. A key without one
  // is returned whole.
  const char* text = std::strchr(key, '=');
  return text != nullptr ? std::string(text + 1) : std::string(key);
}

// `capacity` must be at least 1, since `capacity - 1` would wrap at 0. The cut counts bytes, not
// characters.
void CopyText(char* field, std::size_t capacity, const std::string& text) {
  const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// Extensions each ended by NUL, the list by an empty one; what does not fit
// whole is left out.
void CopyExtensions(char* field, std::size_t capacity, const std::vector<const char*>& extensions) {
  std::size_t at = 0;
  for (const char* e : extensions) {
    const std::size_t length = std::strlen(e) + 1;
    // The extra 1 keeps room for the NUL that ends the list: "mov" takes 4 bytes and needs a field
    // of at least 5.
    if (at + length + 1 > capacity) break;
    std::memcpy(field + at, e, length);
    at += length;
  }
  field[at] = '\0';
}

// Widens byte by byte, which is right for ASCII only; a multi-byte UTF-8 character would come out
// as several wrong units.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

namespace {

// The module's one connection to the QuickTime server, from Init to
// Shutdown, and the codecs it last named.
std::shared_ptr<Movlink32Client::IMovlink32Client> serverClient;
// Shutdown leaves this list in place, and while the server is unavailable GetSubTypeNames goes on
// using what was last stored here.
std::vector<Movlink32Client::ServerCodecEntry> codecList;

}  // namespace

bool ServerAvailable() { return serverClient && serverClient->Available(); }

std::int32_t Init(ImporterStdParms*, std::intptr_t param1, std::intptr_t) {
  auto* info = reinterpret_cast<ImporterInfoRecord*>(param1);
  // A null record fails before the client is made, so no connection is left behind by a refused
  // Init.
  if (info == nullptr) return kImporterUnsupported;
  // The plug-in loads whether or not the server can be used.
  serverClient = Movlink32Client::Create();
  info->canSave = 1;
  info->keepLoaded = 1;
  info->priority = 0;
  info->canAsync = 1;
  info->canTrim = 1;
  info->avoidAudioConform = 1;
  return kImporterDone;
}

std::int32_t Shutdown(ImporterStdParms*, std::intptr_t, std::intptr_t) {
  serverClient.reset();
  return kImporterDone;
}

std::int32_t GetIndFormat(ImporterStdParms*, std::intptr_t param1, std::intptr_t param2) {
  const auto index = static_cast<std::int32_t>(param1);
  auto* format = reinterpret_cast<ImporterIndFormatRecord*>(param2);
  // Row 0 is offered without the server; rows 1 to 3 need it. When it is unavailable, index 1
  // already answers that there are no more entries.
  if ((index > 0 && !ServerAvailable()) || index < 0 || index > 3 || format == nullptr)
    return kImporterNoMoreEntries;
  struct Row {
    std::uint32_t type, flags;
    const char *name, *shortName;
    std::vector<const char*> extensions;
  };
  // The order matters: the index is the host's, and the row at 0 must be the type that can be
  // offered without the server. A new row also needs the upper bound of 3 above raised.
  static const Row rows[] = {
      {FourCC("MooV"),
       0xE618,
       "$$$/Corebay/Importers/qtreader/Name1=QuickTime Movie",
       "$$$/Corebay/Importers/qtreader/ShortName1=QuickTime",
       {"mov", "3gp", "3g2", "mp4", "m4v", "m4a"}},
      {FourCC("PICT"),
       0xE010,
       "$$$/Corebay/Importers/movreader/Name1=Macintosh PICT file",
       "$$$/Corebay/Importers/movreader/ShortName1=Macintosh PICT",
       {"pic", "pct", "pict"}},
      {FourCC("DV  "),
       0xE618,
       "$$$/Corebay/Importers/qtreader/Name2=DV Stream",
       "$$$/Corebay/Importers/qtreader/ShortName2=DV",
       {"dv"}},
      {FourCC("AIFF"),
       0xE004,
       "$$$/Corebay/Importers/aiffreader/Name=Macintosh Audio AIFF",
       "$$$/Corebay/Importers/aiffreader/ShortName=Audio Interchange",
       {"aif", "aiff"}},
  };
  const Row& row = rows[index];
  format->filetype = row.type;
  format->flags = row.flags;
  CopyText(format->formatName, sizeof format->formatName, Localized(row.name));
  CopyText(format->formatShortName, sizeof format->formatShortName, Localized(row.shortName));
  CopyExtensions(format->platformExtension, sizeof format->platformExtension, row.extensions);
  // AIFF files come under a second type code as well, so AIFC goes into the record's extra field.
  if (row.type == FourCC("AIFF")) {
    format->hasExtra = 1;
    const std::uint32_t aifc = FourCC("AIFC");
    std::memcpy(format->extra, &aifc, sizeof aifc);
  }
  return kImporterDone;
}

std::int32_t GetSubTypeNames(ImporterStdParms* stdParms, std::intptr_t, std::intptr_t param2) {
  if (ServerAvailable()) serverClient->FillCodecList(&codecList);
  const std::u16string tenBit = Utf16(Localized(
      "$$$/Corebay/Importers/movreader/Uncompressed_YUV_10_bit_4_2_2=Uncompressed YUV 10 bit 4:2:2"));
  const std::u16string eightBit = Utf16(
      Localized("$$$/Corebay/Importers/movreader/Uncompressed_YUV_8_bit_4_2_2=Uncompressed YUV 8 bit 4:2:2"));
  // The server's codecs, the uncompressed ones named as this importer
  // names them, and those it lacks added after them.
  std::vector<std::pair<std::uint32_t, std::u16string>> entries;
  bool haveTen = false, haveEight = false;
  std::size_t lastTen = 0, lastEight = 0;
  for (const Movlink32Client::ServerCodecEntry& codec : codecList) {
    // Positions are kept rather than pointers, because the vector may move its entries as it
    // grows. If the server names a code twice, the last one is renamed.
    if (codec.code == FourCC("v210")) haveTen = true, lastTen = entries.size();
    if (codec.code == FourCC("2vuy")) haveEight = true, lastEight = entries.size();
    entries.emplace_back(codec.code, codec.name);
  }
  if (haveTen)
    entries[lastTen].second = tenBit;
  else
    entries.emplace_back(FourCC("v210"), tenBit);
  if (haveEight)
    entries[lastEight].second = eightBit;
  else
    entries.emplace_back(FourCC("2vuy"), eightBit);
  // These checks come after the codec list is refreshed, so a call that fails here has still
  // updated it.
  if (stdParms == nullptr || stdParms->piSuites == nullptr || stdParms->piSuites->memFuncs == nullptr ||
      stdParms->piSuites->memFuncs->newPtr == nullptr || param2 == 0)
    return kImporterUnsupported;
  const std::size_t count = entries.size();
  // The block comes from the host's allocator and is not freed here, since the host reads it after
  // the call returns. The two uncompressed formats are always in the list, so its size is never 0.
  char* block =
      stdParms->piSuites->memFuncs->newPtr(static_cast<std::int32_t>(count * sizeof(ImporterSubTypeEntry)));
  if (block == nullptr) return kImporterUnsupported;
  for (std::size_t i = 0; i < count; ++i) {
    // The entry starts zeroed and the name is cut one unit short of its field, so the name always
    // ends in a zero.
    ImporterSubTypeEntry entry{};
    entry.subcode = entries[i].first;
    const std::size_t units = std::min<std::size_t>(entries[i].second.size(), CV_SUBTYPE_NAME_UNITS - 1);
    std::memcpy(entry.name, entries[i].second.data(), units * sizeof(char16_t));
    std::memcpy(block + i * sizeof entry, &entry, sizeof entry);
  }
  // `param2` is the address of the host's pointer, so the block's address is written there, not
  // the entries.
  std::memcpy(reinterpret_cast<void*>(param2), &block, sizeof block);
  return kImporterDone;
}

}  // namespace MovReaderFormats
