// Result codes of the resource system, shared by the engine's loaders.
#pragma once

#include <cstdint>

namespace mwk::res {

using ResultCode = std::uint32_t;

inline constexpr ResultCode kResultOk = 0;
inline constexpr ResultCode kResultFail = 0x80000000u;
inline constexpr ResultCode kResultFileMissing = 0x80000001u;  // missing or unmappable
inline constexpr ResultCode kResultNoData = 0x80000002u;
inline constexpr ResultCode kResultUnknownContainer = 0x80000003u;
inline constexpr ResultCode kResultNotFound = 0x80000004u;
inline constexpr ResultCode kResultBadData = 0x80000006u;
inline constexpr ResultCode kResultWrongState = 0x80000007u;  // or a missing argument
inline constexpr ResultCode kResultNotRegistered = 0x80000008u;
inline constexpr ResultCode kResultDuplicate = 0x80000009u;
inline constexpr ResultCode kResultEmptyAssetId = 0x8000000Au;
inline constexpr ResultCode kResultEmpty = 0x81000001u;  // warning
inline constexpr ResultCode kResultInUse = 0x81000003u;  // warning

inline bool Succeeded(ResultCode r) { return (r & 0x80000000u) == 0 || (r & 0xFF000000u) == 0x81000000u; }

}  // namespace mwk::res
