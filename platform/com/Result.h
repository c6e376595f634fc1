/*
 * Plain 32-bit result codes in the HRESULT style, with two tests that read only the sign of a
 * value.
 */
#pragma once

#include <cstdint>

namespace com {

// 32-bit result codes: 0 and other non-negative values succeed.
using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
// A success code too, so a test against S_OK alone would treat it as failure.
inline constexpr HRESULT S_FALSE = 1;
// The top bit marks a failure: 0x80004005 becomes -2147467259 after the cast, and FAILED sees a
// negative number.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

}  // namespace com
