// Reading scrambled profiles: the marker test and the two readers.
//
// A scrambled profile is an ordinary profile file whose section names, key names and
// values are stored through EncodeTable. The marker entry (scrambled "SSDATA",
// "VERSION" = scrambled "0x0200") identifies it. The library reads such files but never
// writes them.
#ifndef AUSRVC_CONFIG_SCRAMBLED_PROFILE_H
#define AUSRVC_CONFIG_SCRAMBLED_PROFILE_H

#include <cstddef>
#include <cstdint>

namespace ausrvc {

constexpr char kMarkerSection[] = "SSDATA";
constexpr char kMarkerKey[] = "VERSION";
constexpr char kMarkerValue[] = "0x0200";
// Given in plain as the default of every scrambled lookup: a value read back as exactly
// this text means the key is absent.
constexpr char kAbsentText[] = "NONE";
// Scrambled names, marker texts and integer values live in buffers of this size.
constexpr size_t kScrambledTextSize = 256;

// True when `file` carries the marker entry with exactly the scrambled "0x0200".
// Asked anew on every read. Any thread.
bool IsScrambledProfile(const char* file) noexcept;

// The integer that a decoded value reads as: parsed as strtol does in base 10 (no "0x"),
// saturated to 32 bits. Platform-free; the profile tool predicts readings with it.
int32_t ParseScrambledInt(const char* text) noexcept;

// The integer stored under the scrambled names: ParseScrambledInt of the decoded value, of
// which the first 255 characters are read; `defaultValue` when the key is absent, or when
// the section or key is null or 256 characters or longer. Any thread.
int32_t ReadScrambledInt(const char* section, const char* key, int32_t defaultValue,
                         const char* file) noexcept;

// The decoded value (a null key: the decoded list of the section's key names) copied
// into `buffer` and zero-filled to `size`; at most `size` - 1 characters reach the
// caller, always terminated. An absent key, a null or over-long section or key name, or
// an exhausted heap gives the default text (null counts as empty), cut to fit. Returns
// the number of characters placed; a null buffer or a size of 0 gets nothing and 0.
// Any thread.
uint32_t ReadScrambledString(const char* section, const char* key, const char* defaultText,
                             char* buffer, uint32_t size, const char* file) noexcept;

}  // namespace ausrvc

#endif
