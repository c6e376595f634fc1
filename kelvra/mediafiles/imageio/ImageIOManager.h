#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/property/RefCounted.h"
#include "mediafiles/imageio/IImageIOManager.h"

namespace qd::imageio {

// One registered codec: its class id and the MIME type it reported.
struct CodecRecord {
  com::CLSID classId;
  char mimeType[64];
};

// The registry of the seven codecs. Recognition asks the codecs in the byte
// order of their class ids (PSD, PNG, BMP, TIFF, PPM, JPEG, Targa); the
// registry is complete when the constructor returns and only read after, so
// any number of threads may use the manager at once.
class ImageIOManager : public IImageIOManager, public qd::RefCounted {
 public:
  ImageIOManager();

  // The factory's answer: the process-wide manager with a new reference,
  // built when there is none. Null when it could not be made.
  static void* GetOrCreate();

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  com::HRESULT GetCodecByIndex(std::uint32_t index, IImageIO** codec, com::CLSID* classId) override;
  com::HRESULT CreateCodecForStream(com::IStream* stream, IImageIO** codec) override;
  com::HRESULT CreateCodecByMimeType(const char* mimeType, IImageIO** codec) override;
  com::HRESULT CreateCodec(const com::CLSID& classId, IImageIO** codec) override;
  std::uint32_t GetCodecCount() override;
  com::HRESULT GetMimeTypeOfFile(const char16_t* path, char* buffer, std::uint32_t size) override;
  com::HRESULT GetClassOfFile(const char16_t* path, com::CLSID* classId) override;
  com::HRESULT GetMimeTypeOfData(const void* bytes, std::uint32_t count, char* buffer,
                                 std::uint32_t size) override;
  com::HRESULT GetClassOfData(const void* bytes, std::uint32_t count, com::CLSID* classId) override;
  com::HRESULT GetMimeTypeOfStream(com::IStream* stream, char* buffer, std::uint32_t size) override;
  com::HRESULT GetClassOfStream(com::IStream* stream, com::CLSID* classId) override;
  com::HRESULT LoadImage(com::IStream* stream, bitmap::bitmap_t* bitmap, property::IPropertySet* properties,
                         com::CLSID* classId) override;
  com::HRESULT SaveImageAs(com::IStream* stream, const bitmap::bitmap_t* bitmap,
                           property::IPropertySet* properties, const char* mimeType) override;
  com::HRESULT SaveImage(com::IStream* stream, const bitmap::bitmap_t* bitmap,
                         property::IPropertySet* properties, const com::CLSID& classId) override;

 protected:
  ~ImageIOManager() override;

 private:
  using ClassKey = std::array<std::uint8_t, 16>;

  void AddCodec(const com::CLSID& classId);
  const CodecRecord* FindClassForData(const void* bytes, std::uint32_t count, com::HRESULT* result);
  const CodecRecord* FindClassForExtension(const char16_t* path);
  // Reads up to 256 bytes and seeks back over them; returns the count read.
  static std::uint32_t Peek(com::IStream* stream, std::uint8_t* buffer);
  // Recognises an open file by content, else by the path's extension.
  const CodecRecord* FindClassForFile(const char16_t* path, com::HRESULT* result);
  com::HRESULT RunSave(const com::CLSID& classId, com::IStream* stream, const bitmap::bitmap_t* bitmap,
                       property::IPropertySet* properties);

  com::CLSID defaultClass_;
  std::vector<std::unique_ptr<CodecRecord>> records_;
  std::map<ClassKey, CodecRecord*> byClass_;
  std::map<std::string, CodecRecord*> byMimeType_;
};

}  // namespace qd::imageio
