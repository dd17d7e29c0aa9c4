// Registry queries: the platform's functions with the result turned into a result code.
#include "ausrvc.h"
#include "core/last_error.h"
#include "core/platform.h"

using ausrvc::FailWith;

namespace {

// The registry returns its reason rather than setting it: kept as the last error.
int32_t Result(LONG status) {
    return status == ERROR_SUCCESS ? AUSRVC_OK : FailWith(static_cast<DWORD>(status));
}

}  // namespace

extern "C" int32_t AuSrvcRegOpenKey(HKEY key, const char* subkey, DWORD options, REGSAM access,
                                    HKEY* result) {
    // The platform writes the opened key through result unchecked.
    if (!result) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    return Result(ausrvc::platform::RegOpenKeyExA(key, subkey, options, access, result));
}

// size carries the buffer's capacity in and the byte count out. A buffer that is too small gives
// AUSRVC_FAILED just as a missing value does, since the platform's status is reduced to two codes.
extern "C" int32_t AuSrvcRegQueryValue(HKEY key, const char* valueName, DWORD* reserved,
                                       DWORD* type, BYTE* data, DWORD* size) {
    return Result(ausrvc::platform::RegQueryValueExA(key, valueName, reserved, type, data, size));
}

extern "C" int32_t AuSrvcRegCloseKey(HKEY key) {
    return Result(ausrvc::platform::RegCloseKey(key));
}

extern "C" int32_t AuSrvcGetRegValue(HKEY key, const char* subkey, const char* valueName,
                                     DWORD* type, BYTE* data, DWORD* size) {
    HKEY opened = nullptr;
    const LONG status = ausrvc::platform::RegOpenKeyExA(key, subkey, 0, KEY_READ, &opened);
    if (status != ERROR_SUCCESS) return Result(status);
    const LONG queried =
        ausrvc::platform::RegQueryValueExA(opened, valueName, nullptr, type, data, size);
    ausrvc::platform::RegCloseKey(opened);
    return Result(queried);
}
