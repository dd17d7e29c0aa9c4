// Profile readers. Each asks whether the file is scrambled and reads it either way; the
// arguments go on untested to the platform or to the scrambled readers, except a file path
// too long for the platform's buffers, which reads as a missing file.
#include "ausrvc.h"
#include "config/numbered_name.h"
#include "config/path_fit.h"
#include "config/profile_state.h"
#include "config/scrambled_profile.h"
#include "config/text_copy.h"
#include "core/module_state.h"
#include "core/platform.h"

using namespace ausrvc;

namespace {

// The length test must come first, because IsScrambledProfile itself hands the path to the
// platform's profile reader to look for the marker.
int32_t ReadInt(const char* section, const char* key, int32_t defaultValue, const char* file) {
    if (!ProfilePathFits(file)) return defaultValue;
    if (IsScrambledProfile(file)) return ReadScrambledInt(section, key, defaultValue, file);
    // The platform returns an unsigned value; the cast gives a negative default back unchanged, so
    // -1 passes through as 4294967295 and returns as -1.
    return static_cast<int32_t>(platform::GetPrivateProfileIntA(section, key, defaultValue, file));
}

// Returns a character count whichever way the text is found. For a path that is too long the
// default goes through CopyTextCut, which takes the caller's size.
uint32_t ReadString(const char* section, const char* key, const char* defaultText, char* buffer,
                    uint32_t size, const char* file) {
    if (!ProfilePathFits(file)) return CopyTextCut(buffer, size, defaultText);
    if (IsScrambledProfile(file)) {
        // The two paths differ on null names: the platform lists section names for a null section,
        // while the scrambled reader falls back to the default. A null key lists the section's
        // keys on both.
        return ReadScrambledString(section, key, defaultText, buffer, size, file);
    }
    return platform::GetPrivateProfileStringA(section, key, defaultText, buffer, size, file);
}

}  // namespace

// ProfilePath is module-wide state read anew on each call, so a change to it takes effect with the
// next read.
extern "C" int32_t AuSrvcGetProfileInt(const char* section, const char* key, int32_t defaultValue) {
    return ReadInt(section, key, defaultValue, ProfilePath);
}

extern "C" uint32_t AuSrvcGetProfileString(const char* section, const char* key,
                                           const char* defaultText, char* buffer, uint32_t size) {
    return ReadString(section, key, defaultText, buffer, size, ProfilePath);
}

// The number becomes part of the section name, not of the key: prefix "Line" with number 7 reads
// key from section Line07.
extern "C" int32_t AuSrvcGetProfileIntEx(const char* sectionPrefix, int32_t number, const char* key,
                                         int32_t defaultValue) {
    char section[kNumberedNameSize];
    // A null prefix or a name that does not fit ends here without touching the file.
    if (!FormatNumberedName(sectionPrefix, number, section)) return defaultValue;
    return ReadInt(section, key, defaultValue, ProfilePath);
}

extern "C" uint32_t AuSrvcGetProfileStringEx(const char* sectionPrefix, int32_t number,
                                             const char* key, const char* defaultText, char* buffer,
                                             uint32_t size) {
    char section[kNumberedNameSize];
    // On failure section holds the empty text, so going on would look up a nameless section
    // instead of giving the default.
    if (!FormatNumberedName(sectionPrefix, number, section)) {
        return CopyTextCut(buffer, size, defaultText);
    }
    return ReadString(section, key, defaultText, buffer, size, ProfilePath);
}

extern "C" int32_t AuSrvcGetPrivateProfileInt(const char* section, const char* key,
                                              int32_t defaultValue, const char* file) {
    return ReadInt(section, key, defaultValue, file);
}

extern "C" uint32_t AuSrvcGetPrivateProfileString(const char* section, const char* key,
                                                  const char* defaultText, char* buffer,
                                                  uint32_t size, const char* file) {
    return ReadString(section, key, defaultText, buffer, size, file);
}

// Here the number belongs to the key and the section is taken as given: "Item" with 12 reads key
// Item12.
extern "C" int32_t AuSrvcGetPrivateProfileIntCf(const char* section, const char* keyPrefix,
                                                int32_t number, int32_t defaultValue,
                                                const char* file) {
    char key[kNumberedNameSize];
    if (!FormatNumberedName(keyPrefix, number, key)) return defaultValue;
    return ReadInt(section, key, defaultValue, file);
}

extern "C" uint32_t AuSrvcGetPrivateProfileStringCf(const char* section, const char* keyPrefix,
                                                    int32_t number, const char* defaultText,
                                                    char* buffer, uint32_t size, const char* file) {
    char key[kNumberedNameSize];
    // As in the Ex readers, a key that cannot be formed counts as a missing entry and yields the
    // default.
    if (!FormatNumberedName(keyPrefix, number, key)) {
        return CopyTextCut(buffer, size, defaultText);
    }
    return ReadString(section, key, defaultText, buffer, size, file);
}
