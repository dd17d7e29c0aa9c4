// The default profile's path and paths beside it.
#include <cstring>

#include "ausrvc.h"
#include "config/profile_path.h"
#include "config/profile_state.h"
#include "core/last_error.h"
#include "core/module_state.h"

using namespace ausrvc;

extern "C" int32_t AuSrvcInitializeProfile(HINSTANCE module) {
    SetProfilePath(module);
    return 1;
}

extern "C" int32_t AuSrvcPrivateIntializeProfile(const char* fileName, char* path) {
    if (!path) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT, 0);
    char result[kPathSize];
    if (!fileName || !BuildPathBeside(ProfilePath, std::strlen(ProfilePath), fileName, result)) {
        path[0] = '\0';
        return FailWith(fileName ? AUSRVC_ERROR_TOO_LONG : AUSRVC_ERROR_INVALID_ARGUMENT, 0);
    }
    std::memcpy(path, result, std::strlen(result) + 1);
    return 1;
}
