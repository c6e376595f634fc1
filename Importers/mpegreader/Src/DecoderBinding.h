#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mc_mfimport/MfImport.h"

// What the decoder library calls back: memory from the shared recycler,
// files through the module's handle table, its messages into the trace.
namespace mpegreader {

// The name-to-function callback given to the library.
void* GetDecoderFunction(const char* name);

void* DecoderMalloc(std::size_t size);
void DecoderFree(void* address);
void DecoderErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DecoderWarningPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DecoderQuietPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::int32_t DecoderOpenFileW(std::int32_t handle, const char16_t* path);
std::int32_t DecoderOpenFileA(std::int32_t handle, const char* path);
std::int32_t DecoderSeek(std::int32_t handle, std::int64_t offset);
std::int32_t DecoderRead(std::int32_t handle, void* buffer, std::int32_t count);
void DecoderClose(std::int32_t handle);

// Bytes read through DecoderRead since the module was loaded.
std::uint64_t DecoderBytesRead();
// Open files in the handle table.
std::size_t DecoderOpenFiles();

// Init and Shutdown: the recycler reference and the two tables.
void TakeMemoryRecycler();
void ReleaseModuleState();

// The text a warning traces: the message formatted, bounded.
std::string FormatDecoderMessage(const char* format, va_list arguments);

std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace mpegreader
