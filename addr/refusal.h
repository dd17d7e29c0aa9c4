// Why an address function refused a call: the caller's last error, as ausrvc.h lists it
// ("Why a call failed"). Platform-free, so the codes are given as numbers, and the Windows
// build sets them through the one platform call of this folder.
#ifndef AUSRVC_ADDR_REFUSAL_H
#define AUSRVC_ADDR_REFUSAL_H

#include <cstdint>

namespace ausrvc {

constexpr uint32_t kAddrInvalidArgument = 87;  // AUSRVC_ERROR_INVALID_ARGUMENT
constexpr uint32_t kAddrNotSupported = 50;     // AUSRVC_ERROR_NOT_SUPPORTED
constexpr uint32_t kAddrTooLong = 206;         // AUSRVC_ERROR_TOO_LONG

// Sets `error` as the calling thread's last error on Windows (nothing elsewhere, where no
// caller could read it) and returns AUSRVC_FAILED.
int32_t RefuseAddress(uint32_t error) noexcept;

}  // namespace ausrvc

#endif
