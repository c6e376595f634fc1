/*
 * Finds the codec for a picture by MIME type, class id, content or file extension, and runs loads
 * and saves through it. The constructor creates each codec of the table once through the class
 * registry to learn its MIME type, and fills two maps that point into the same records.
 * Recognition peeks at the start of the stream, asks a fresh instance of one codec after another
 * and puts the stream back, so the chosen codec reads from the same position. One lock covers the
 * creation of the shared instance and the release that ends it.
 */
#include "mediafiles/imageio/ImageIOManager.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

#include "framework/os/MyStream.h"
#include "framework/os/OpenFile.h"
#include "framework/property/ClassRegistry.h"
#include "mediafiles/imageio/ImageIOCodec.h"
#include "mediafiles/imageio/ImageIOCodecTable.h"
#include "mediafiles/imageio/ImageIOIds.h"

namespace qd::imageio {

namespace {

// Guards the process-wide instance: its creation, and the last Release that
// destroys it, so a caller never receives a manager that is being destroyed.
std::mutex g_instanceLock;
// Holds no reference of its own: the callers' references keep the object alive, and the destructor
// clears this pointer.
ImageIOManager* g_instance = nullptr;

constexpr std::uint32_t kPeekBytes = 256;

// Releases an interface at the end of a scope.
template <typename T>
struct Releaser {
  T* p = nullptr;
  ~Releaser() {
    if (p) p->Release();
  }
};

// Folds only A to Z, whatever the locale: 'B' (66) becomes 'b' (98), and other characters stay as
// they are.
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

void* ImageIOManager::GetOrCreate() {
  std::lock_guard<std::mutex> hold(g_instanceLock);
  if (g_instance != nullptr) {
    g_instance->qd::RefCounted::AddRef();
    // The result travels as void*, so it must first become the interface pointer; the object has
    // two bases, and their addresses may differ.
    return static_cast<IImageIOManager*>(g_instance);
  }
  auto* manager = new (std::nothrow) ImageIOManager();
  if (manager == nullptr) return nullptr;
  g_instance = manager;
  return static_cast<IImageIOManager*>(manager);
}

// The count starts at 1, which is the first caller's reference. GetOrCreate holds g_instanceLock
// here, so nothing a codec does while being created may ask for the manager, or the thread would
// wait for itself.
ImageIOManager::ImageIOManager() : qd::RefCounted(1), defaultClass_(kCLSID_ImageIO_BMP) {
  for (const ImageIOCodecEntry& entry : ImageIOCodecs()) AddCodec(entry.classId);
}

// Runs with g_instanceLock held: only the last Release gets here.
ImageIOManager::~ImageIOManager() {
  // With the pointer cleared, the next GetOrCreate builds a new manager, which reads the codec
  // table again.
  if (g_instance == this) g_instance = nullptr;
}

com::HRESULT ImageIOManager::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == kIID_IImageIOManager) {
    *object = static_cast<IImageIOManager*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

std::uint32_t ImageIOManager::AddRef() { return static_cast<std::uint32_t>(qd::RefCounted::AddRef()); }

std::uint32_t ImageIOManager::Release() {
  std::lock_guard<std::mutex> hold(g_instanceLock);
  return static_cast<std::uint32_t>(qd::RefCounted::Release());
}

// A codec that cannot be created still gets a record, with an empty MIME type, so it stays listed
// by class and counts in GetCodecCount.
void ImageIOManager::AddCodec(const com::CLSID& classId) {
  auto record = std::make_unique<CodecRecord>();
  record->classId = classId;
  std::memset(record->mimeType, 0, sizeof record->mimeType);
  IImageIO* codec = nullptr;
  if (QDCoCreateInstance(classId, kIID_IImageIO, reinterpret_cast<void**>(&codec)) >= 0 && codec != nullptr) {
    // Passing 63 of the 64 bytes keeps the last one for the terminator written below.
    codec->GetMimeType(record->mimeType, 63);
    codec->Release();
  }
  record->mimeType[63] = '\0';
  // Taken before the move. The record stays at its heap address when the vector grows, so the
  // pointers in both maps remain valid.
  CodecRecord* r = record.get();
  records_.push_back(std::move(record));
  byMimeType_.emplace(r->mimeType, r);  // the first record keeps a text
  byClass_.emplace(classId.ToBytes(), r);
}

std::uint32_t ImageIOManager::GetCodecCount() { return static_cast<std::uint32_t>(records_.size()); }

// Either output may be null, but not both. The index counts in byClass_ order, the order
// recognition uses, and not in the order the codecs were added.
com::HRESULT ImageIOManager::GetCodecByIndex(std::uint32_t index, IImageIO** codec, com::CLSID* classId) {
  if (index >= records_.size()) return com::E_INVALIDARG;
  if (codec == nullptr && classId == nullptr) return com::E_POINTER;
  auto it = byClass_.begin();
  // The bound was checked against records_, while the step goes through byClass_; the two agree in
  // size because the table lists a class only once.
  std::advance(it, index);
  if (classId) *classId = it->second->classId;
  if (codec) return CreateCodec(it->second->classId, codec);
  return com::S_OK;
}

com::HRESULT ImageIOManager::CreateCodec(const com::CLSID& classId, IImageIO** codec) {
  if (codec == nullptr) return com::E_POINTER;
  *codec = nullptr;
  // Only classes this manager listed are created, even if the class registry knows others.
  if (byClass_.find(classId.ToBytes()) == byClass_.end()) return com::E_NOINTERFACE;
  return QDCoCreateInstance(classId, kIID_IImageIO, reinterpret_cast<void**>(codec));
}

com::HRESULT ImageIOManager::CreateCodecByMimeType(const char* mimeType, IImageIO** codec) {
  if (codec == nullptr) return com::E_POINTER;
  *codec = nullptr;
  if (mimeType == nullptr) return com::E_NOINTERFACE;
  // The lookup compares the text exactly, including upper and lower case.
  const auto it = byMimeType_.find(mimeType);
  if (it == byMimeType_.end()) return com::E_NOINTERFACE;
  return CreateCodec(it->second->classId, codec);
}

com::HRESULT ImageIOManager::CreateCodecForStream(com::IStream* stream, IImageIO** codec) {
  if (codec == nullptr) return com::E_POINTER;
  *codec = nullptr;
  com::CLSID classId;
  const com::HRESULT hr = GetClassOfStream(stream, &classId);
  if (hr < 0) return hr;
  return CreateCodec(classId, codec);
}

// The first codec that answers anything but kWarnNotThisFormat ends the search. If that answer is
// S_OK its record is returned; with another code, such as kErrUnsupported, the result is null and
// the caller gets that code, as the codec knew the format but refused the data.
const CodecRecord* ImageIOManager::FindClassForData(const void* bytes, std::uint32_t count,
                                                    com::HRESULT* result) {
  *result = kErrNotRecognised;
  for (const auto& [key, record] : byClass_) {
    IImageIO* codec = nullptr;
    if (QDCoCreateInstance(record->classId, kIID_IImageIO, reinterpret_cast<void**>(&codec)) < 0 ||
        codec == nullptr)
      continue;
    const com::HRESULT answer = codec->CheckSignature(bytes, count);
    codec->Release();
    if (answer == kWarnNotThisFormat) continue;
    *result = answer;
    return answer == com::S_OK ? record : nullptr;
  }
  return nullptr;
}

const CodecRecord* ImageIOManager::FindClassForExtension(const char16_t* path) {
  if (path == nullptr) return nullptr;
  const char16_t* dot = nullptr;
  // Runs to the end of the path so that the last dot counts: "a.tar.bmp" gives "bmp".
  for (const char16_t* p = path; *p; ++p)
    if (*p == u'.') dot = p;
  if (dot == nullptr) return nullptr;
  const std::u16string extension(dot + 1);
  for (const auto& [key, record] : byClass_) {
    IImageIO* codec = nullptr;
    if (QDCoCreateInstance(record->classId, kIID_IImageIO, reinterpret_cast<void**>(&codec)) < 0 ||
        codec == nullptr)
      continue;
    bool match = false;
    // Each codec lists its extensions by index and ends the list with null.
    for (std::uint32_t i = 0; const char* known = codec->GetExtension(i); ++i) {
      std::u16string wide;
      for (std::size_t k = 0; known[k] != '\0' && k < 32; ++k)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(known[k])));
      // Equal lengths are required first, so the loop below can index both texts with the same k.
      if (wide.size() != extension.size()) continue;
      match = true;
      for (std::size_t k = 0; k < wide.size(); ++k)
        if (LowerAscii(wide[k]) != LowerAscii(extension[k])) match = false;
      if (match) break;
    }
    // Reached on a match too, since the break leaves only the inner loop; returning from there
    // would leak the codec.
    codec->Release();
    if (match) return record;
  }
  return nullptr;
}

std::uint32_t ImageIOManager::Peek(com::IStream* stream, std::uint8_t* buffer) {
  // Starts at 0, so a Read that fails without setting it counts as an empty start of the stream.
  std::uint32_t read = 0;
  stream->Read(buffer, kPeekBytes, &read);
  if (read > kPeekBytes) read = kPeekBytes;
  // Widened to a signed type before the minus: negating 256 as a 32-bit unsigned value would give
  // 4294967040 and seek far forward. Seeking from the current position also serves streams that
  // did not start at 0.
  stream->Seek(-static_cast<std::int64_t>(read), com::STREAM_SEEK_CUR, nullptr);
  return read;
}

com::HRESULT ImageIOManager::GetMimeTypeOfData(const void* bytes, std::uint32_t count, char* buffer,
                                               std::uint32_t size) {
  com::HRESULT hr;
  const CodecRecord* record = FindClassForData(bytes, count, &hr);
  if (record == nullptr) return hr;
  CopyMimeType(record->mimeType, buffer, size);
  return com::S_OK;
}

com::HRESULT ImageIOManager::GetClassOfData(const void* bytes, std::uint32_t count, com::CLSID* classId) {
  com::HRESULT hr;
  const CodecRecord* record = FindClassForData(bytes, count, &hr);
  if (record == nullptr) return hr;
  if (classId) *classId = record->classId;
  return com::S_OK;
}

com::HRESULT ImageIOManager::GetMimeTypeOfStream(com::IStream* stream, char* buffer, std::uint32_t size) {
  if (stream == nullptr) return com::E_POINTER;
  std::uint8_t peek[kPeekBytes];
  const std::uint32_t count = Peek(stream, peek);
  return GetMimeTypeOfData(peek, count, buffer, size);
}

com::HRESULT ImageIOManager::GetClassOfStream(com::IStream* stream, com::CLSID* classId) {
  if (stream == nullptr) return com::E_POINTER;
  std::uint8_t peek[kPeekBytes];
  const std::uint32_t count = Peek(stream, peek);
  return GetClassOfData(peek, count, classId);
}

const CodecRecord* ImageIOManager::FindClassForFile(const char16_t* path, com::HRESULT* result) {
  if (path == nullptr) {
    *result = com::E_POINTER;
    return nullptr;
  }
  Releaser<qd::os::MyStream> stream{qd::os::CreateFileStream(qd::os::OpenFile(path, qd::os::kOpenReadOnly))};
  if (stream.p == nullptr) {
    *result = com::E_FAIL;
    return nullptr;
  }
  std::uint8_t peek[kPeekBytes];
  const std::uint32_t count = Peek(stream.p, peek);
  com::HRESULT hr;
  if (const CodecRecord* record = FindClassForData(peek, count, &hr)) {
    *result = com::S_OK;
    return record;
  }
  // The content's answer is dropped here, even an error from a codec that knew the format, so the
  // extension can still name a class and turn the result into S_OK.
  const CodecRecord* record = FindClassForExtension(path);
  *result = record ? com::S_OK : kErrNotRecognised;
  return record;
}

com::HRESULT ImageIOManager::GetMimeTypeOfFile(const char16_t* path, char* buffer, std::uint32_t size) {
  com::HRESULT hr;
  const CodecRecord* record = FindClassForFile(path, &hr);
  // Without a record the buffer is left untouched, and only the result tells the caller.
  if (record) CopyMimeType(record->mimeType, buffer, size);
  return hr;
}

com::HRESULT ImageIOManager::GetClassOfFile(const char16_t* path, com::CLSID* classId) {
  com::HRESULT hr;
  const CodecRecord* record = FindClassForFile(path, &hr);
  if (record && classId) *classId = record->classId;
  return hr;
}

// The caller's classId, if given, receives the recognised class and keeps it even when loading
// fails later. Recognition has put the stream back, so Load sees the picture from its first byte.
com::HRESULT ImageIOManager::LoadImage(com::IStream* stream, bitmap::bitmap_t* bitmap,
                                       property::IPropertySet* properties, com::CLSID* classId) {
  if (stream == nullptr || bitmap == nullptr) return com::E_POINTER;
  Releaser<IImageIO> codec;
  com::HRESULT hr;
  if (classId != nullptr) {
    hr = GetClassOfStream(stream, classId);
    if (hr < 0) return hr;
    hr = CreateCodec(*classId, &codec.p);
  } else {
    hr = CreateCodecForStream(stream, &codec.p);
  }
  if (hr < 0) return hr;
  // The codec reads from the stream attached to it, so this must come before Load.
  hr = codec.p->SetStream(stream, 0);
  if (hr < 0) return hr;
  return codec.p->Load(bitmap, properties);
}

// Every save ends here with a new codec instance, released on each return path.
com::HRESULT ImageIOManager::RunSave(const com::CLSID& classId, com::IStream* stream,
                                     const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) {
  Releaser<IImageIO> codec;
  com::HRESULT hr = CreateCodec(classId, &codec.p);
  if (hr < 0) return hr;
  hr = codec.p->SetStream(stream, 0);
  if (hr < 0) return hr;
  return codec.p->Save(bitmap, properties);
}

com::HRESULT ImageIOManager::SaveImageAs(com::IStream* stream, const bitmap::bitmap_t* bitmap,
                                         property::IPropertySet* properties, const char* mimeType) {
  // Null selects the default, BMP. An unknown text is refused below instead of falling back to it,
  // before the stream is touched.
  if (mimeType == nullptr) return RunSave(defaultClass_, stream, bitmap, properties);
  const auto it = byMimeType_.find(mimeType);
  if (it == byMimeType_.end()) return com::E_NOINTERFACE;
  return RunSave(it->second->classId, stream, bitmap, properties);
}

com::HRESULT ImageIOManager::SaveImage(com::IStream* stream, const bitmap::bitmap_t* bitmap,
                                       property::IPropertySet* properties, const com::CLSID& classId) {
  return RunSave(classId, stream, bitmap, properties);
}

}  // namespace qd::imageio
