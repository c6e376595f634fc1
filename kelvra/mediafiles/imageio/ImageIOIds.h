#pragma once

#include <cstdint>

#include "com/Guid.h"

namespace qd::imageio {

// Interfaces of the still-image component.
// {66d81b79-f3dd-4d8e-8868-9d248f8c8446}
inline constexpr com::IID kIID_IImageIOManager{
    0x66d81b79, 0xf3dd, 0x4d8e, {0x88, 0x68, 0x9d, 0x24, 0x8f, 0x8c, 0x84, 0x46}};
// {d91f5787-8a17-4c71-9486-a108321103b2}
inline constexpr com::IID kIID_IImageIO{
    0xd91f5787, 0x8a17, 0x4c71, {0x94, 0x86, 0xa1, 0x08, 0x32, 0x11, 0x03, 0xb2}};

// The manager and the seven codec classes.
// {516f038c-7d1b-4a4d-a7d6-6d2302847d45}
inline constexpr com::CLSID kCLSID_ImageIOManager{
    0x516f038c, 0x7d1b, 0x4a4d, {0xa7, 0xd6, 0x6d, 0x23, 0x02, 0x84, 0x7d, 0x45}};
// {2df5c302-817e-4048-819f-a4846c40a536}
inline constexpr com::CLSID kCLSID_ImageIO_PNG{
    0x2df5c302, 0x817e, 0x4048, {0x81, 0x9f, 0xa4, 0x84, 0x6c, 0x40, 0xa5, 0x36}};
// {f3f98495-b136-4b2f-854e-93c414ce3f90}
inline constexpr com::CLSID kCLSID_ImageIO_JPEG{
    0xf3f98495, 0xb136, 0x4b2f, {0x85, 0x4e, 0x93, 0xc4, 0x14, 0xce, 0x3f, 0x90}};
// {55e80a55-76bc-4df6-b4da-78842b4c6a4d}
inline constexpr com::CLSID kCLSID_ImageIO_BMP{
    0x55e80a55, 0x76bc, 0x4df6, {0xb4, 0xda, 0x78, 0x84, 0x2b, 0x4c, 0x6a, 0x4d}};
// {fd081668-ae98-4e3e-9b59-7581463de48c}
inline constexpr com::CLSID kCLSID_ImageIO_TIFF{
    0xfd081668, 0xae98, 0x4e3e, {0x9b, 0x59, 0x75, 0x81, 0x46, 0x3d, 0xe4, 0x8c}};
// {1a04ce01-90f8-4cf0-9e77-1d759c6bcf3e}
inline constexpr com::CLSID kCLSID_ImageIO_PSD{
    0x1a04ce01, 0x90f8, 0x4cf0, {0x9e, 0x77, 0x1d, 0x75, 0x9c, 0x6b, 0xcf, 0x3e}};
// {cefa3c94-0970-46d9-beae-13a41cc6af6b}
inline constexpr com::CLSID kCLSID_ImageIO_PPM{
    0xcefa3c94, 0x0970, 0x46d9, {0xbe, 0xae, 0x13, 0xa4, 0x1c, 0xc6, 0xaf, 0x6b}};
// {58b538ad-d50e-4522-aafe-757a4160f7c2}
inline constexpr com::CLSID kCLSID_ImageIO_TGA{
    0x58b538ad, 0xd50e, 0x4522, {0xaa, 0xfe, 0x75, 0x7a, 0x41, 0x60, 0xf7, 0xc2}};

// Result codes of the image I/O family.
inline constexpr std::int32_t kErrUnsupported =
    static_cast<std::int32_t>(0xC66C0002u);  // format, depth, variant
inline constexpr std::int32_t kErrNotRecognised = static_cast<std::int32_t>(0xC66C0003u);
inline constexpr std::int32_t kErrOutOfMemory = static_cast<std::int32_t>(0xC66C0005u);
inline constexpr std::int32_t kErrLibrary = static_cast<std::int32_t>(0xC66C0006u);  // PNG or JPEG library
inline constexpr std::int32_t kErrBadArgument = static_cast<std::int32_t>(0xC66C0007u);
inline constexpr std::int32_t kWarnNotThisFormat = static_cast<std::int32_t>(0x866C0008u);
inline constexpr std::int32_t kErrRunLength = static_cast<std::int32_t>(0xC66C000Au);
inline constexpr std::int32_t kErrStreamAttached = static_cast<std::int32_t>(0xC66C000Bu);
inline constexpr std::int32_t kErrNoStream = static_cast<std::int32_t>(0xC66C000Cu);

// The most pixel memory a loaded picture may take (8192 x 8192 at four bytes
// a pixel). Larger sizes are refused, so a damaged header never makes a codec
// allocate and fill gigabytes.
inline constexpr std::uint64_t kMaxPictureBytes = 1ull << 28;

}  // namespace qd::imageio
