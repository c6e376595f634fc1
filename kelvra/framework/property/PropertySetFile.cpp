/*
 * Moves whole property sets between files or streams and memory, in an XML or a binary form. The
 * path functions open a stream, hand it to the set's own binary reader or writer or to the XML
 * functions, and release it afterwards. The XML functions put a typed facade and an XML engine
 * between stream and set, and leave the stream to their caller. Saves by path all end in
 * SavePropertySetFileAs, which does the replacing of the old file.
 */
#include "framework/property/PropertySetFile.h"

#include "com/Result.h"
#include "framework/os/FileSystem.h"
#include "framework/os/MyStream.h"
#include "framework/os/OpenFile.h"
#include "framework/property/IPropertySetCast.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/XML.h"

namespace qd::property {

namespace {

// Saves also return this for a null argument and for a failed replace, so the code alone does not
// prove that an open failed.
constexpr std::int32_t kCannotOpen = com::E_FAIL;

qd::os::MyStream* OpenStream(const char16_t* path, std::uint32_t mode) {
  return qd::os::CreateFileStream(qd::os::OpenFile(path, mode));
}

}  // namespace

// Only the last dot counts: "a.b.XML" matches, while "a.xml2" and "a.xml/b" do not. A null path
// gives false and so selects the binary form.
bool IsXmlPropertySetName(const char16_t* path) {
  if (path == nullptr) return false;
  const char16_t* dot = nullptr;
  for (const char16_t* p = path; *p != 0; ++p) {
    if (*p == u'.') dot = p;
  }
  if (dot == nullptr) return false;
  static const char16_t kXml[] = u".xml";
  int i = 0;
  for (; dot[i] != 0 && kXml[i] != 0; ++i) {
    char16_t c = dot[i];
    // Folds ASCII capitals only, so the result does not depend on the locale.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != kXml[i]) return false;
  }
  return dot[i] == 0 && kXml[i] == 0;
}

std::int32_t LoadPropertySetFile(const char16_t* path, IPropertySet* set, std::uint32_t flags) {
  // The flags reach only the binary reader; the XML form ignores them.
  if (IsXmlPropertySetName(path)) return LoadPropertySetXMLFile(path, set);
  return LoadPropertySetBinaryFile(path, set, flags);
}

std::int32_t SavePropertySetFile(const char16_t* path, IPropertySet* set) {
  return SavePropertySetFileAs(path, set, IsXmlPropertySetName(path));
}

std::int32_t SavePropertySetFileAs(const char16_t* path, IPropertySet* set, bool xml) {
  if (set == nullptr || path == nullptr) return kCannotOpen;
  const std::u16string target = qd::os::ResolveShortcut(path);
  // Names with a scheme (containers, property values) are written in place.
  const bool plainDisk = target.find(u"://") == std::u16string::npos && !target.empty();
  // For example, "a.xml" is written as "a.xml.saving~". The suffix cannot change the form, because
  // xml was settled by the caller.
  const std::u16string written = plainDisk ? target + u".saving~" : target;
  qd::os::MyStream* stream =
      qd::os::CreateFileStream(qd::os::OpenFileByScheme(written.c_str(), qd::os::kOpenCreate));
  if (stream == nullptr) return kCannotOpen;
  std::int32_t rc;
  if (xml) {
    rc = SavePropertySetXML(stream, set);
  } else {
    rc = set->SaveBinary(stream);
  }
  // Released before the move, so that this function no longer holds the file open when it is
  // renamed.
  stream->Release();
  if (plainDisk) {
    // The move runs only after a good save. Its failure becomes an error code here so that the
    // next line also removes the temporary file in that case.
    if (rc >= 0 && qd::os::MoveFile(target.c_str(), written.c_str()) != 0) rc = kCannotOpen;
    if (rc < 0) qd::os::DeleteFile(written.c_str());
  }
  return rc;
}

std::int32_t LoadPropertySetBinaryFile(const char16_t* path, IPropertySet* set, std::uint32_t flags) {
  if (set == nullptr) return kErrInvalidArgument;
  qd::os::MyStream* stream = OpenStream(path, qd::os::kOpenReadOnly);
  if (stream == nullptr) return kCannotOpen;
  // Zero filled, so a short read leaves zeros rather than indeterminate bytes for the check.
  unsigned char signature[16] = {};
  std::uint32_t read = 0;
  std::int32_t rc = stream->Read(signature, 16, &read);
  if (rc >= 0) {
    rc = set->CheckSignature(signature);
    // The signature bytes are already consumed, and the added flag tells the reader so. Any result
    // of the check other than kOk skips the load and is returned as it is.
    if (rc == kOk) rc = set->LoadBinary(stream, flags | kLoadSignatureRead);
  }
  stream->Release();
  return rc;
}

std::int32_t LoadPropertySetXMLFile(const char16_t* path, IPropertySet* set) {
  qd::os::MyStream* stream = OpenStream(path, qd::os::kOpenReadOnly);
  if (stream == nullptr) return kCannotOpen;
  const std::int32_t rc = LoadPropertySetXML(stream, set);
  stream->Release();
  return rc;
}

std::int32_t SavePropertySetXMLFile(const char16_t* path, IPropertySet* set) {
  return SavePropertySetFileAs(path, set, true);
}

std::int32_t LoadPropertySetXML(com::IStream* stream, IPropertySet* set) {
  IPropertySetCast* cast = CreatePropertySetCast();
  if (cast == nullptr) return kErrOutOfMemory;
  cast->Attach(set);
  IXML* xml = CreateXML();
  // Stands if the engine cannot be created; the facade is still released below.
  std::int32_t rc = kErrOutOfMemory;
  if (xml != nullptr) {
    xml->SetStream(stream);
    rc = cast->Load(xml);
    xml->SetStream(nullptr);
    xml->Release();
  }
  cast->Release();
  return rc;
}

std::int32_t SavePropertySetXML(com::IStream* stream, IPropertySet* set) {
  IPropertySetCast* cast = CreatePropertySetCast();
  if (cast == nullptr) return kErrOutOfMemory;
  cast->Attach(set);
  IXML* xml = CreateXML();
  std::int32_t rc = kErrOutOfMemory;
  if (xml != nullptr) {
    xml->SetStream(stream);
    rc = xml->WriteHeader(kXmlUtf8);
    if (rc >= 0) rc = cast->Save(xml, nullptr);
    // Ending the document flushes; a failed flush fails the save.
    if (auto* engine = dynamic_cast<XML*>(xml)) {
      // Runs even when the header or body failed, but its error is reported only if nothing failed
      // earlier. It has to come before the stream is taken away, since flushing writes to it.
      const std::int32_t flushed = engine->Finish();
      if (rc >= 0 && flushed < 0) rc = flushed;
    }
    xml->SetStream(nullptr);
    xml->Release();
  }
  cast->Release();
  return rc;
}

}  // namespace qd::property
