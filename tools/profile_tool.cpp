// ausrvc-profile: converts profiles between their plain and scrambled forms, prints them,
// and reads single values through ausrvc.dll as a plug-in would.
//
// The library itself never writes scrambled files; this tool is where they are made.
// Input files are only read. An output file is written beside its final place and then
// moved over it, so a failed run leaves no half-written profile behind.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "config/scramble_codec.h"
#include "config/scrambled_profile.h"
#include "tools/int_readings.h"
#include "tools/profile_lines.h"

namespace {

const char kUsage[] =
    "usage: ausrvc-profile COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "  scramble [--strict] IN OUT\n"
    "      write the scrambled form of the plain profile IN to OUT\n"
    "  unscramble [--strict] IN OUT\n"
    "      write the plain form of the scrambled profile IN to OUT\n"
    "  dump FILE\n"
    "      print every section, key and value of FILE in plain text\n"
    "      (a scrambled one after the line \"; scrambled profile\")\n"
    "  get FILE SECTION KEY\n"
    "      print one value of FILE, read through ausrvc.dll\n"
    "  --version\n"
    "      print the versions of the tool and of ausrvc.dll\n"
    "  --help\n"
    "      print this text\n"
    "\n"
    "  --strict  fail instead of dropping anything or warning; OUT stays as it was\n"
    "  --        end of the options (for a name that starts with --)\n"
    "\n"
    "IN and FILE are never modified; OUT is replaced as a whole. Only the entries\n"
    "that ausrvc.dll can read are kept (keys before the first section included), in\n"
    "their order. What no reader reaches is dropped, and one line on standard error\n"
    "counts it by kind with the first line of each: comments, lines without '=',\n"
    "text after a section's ']', repeated sections with their keys, repeated keys\n"
    "(names match in any letter case; the first is the one read). Blank lines,\n"
    "spacing and quoting are not counted. scramble also warns, naming the section,\n"
    "the key and both readings, for every value that reads as another integer once\n"
    "scrambled: \"0x10\" reads 16 from a plain file, 0 from a scrambled one; an\n"
    "empty value reads the caller's default, then 0.\n"
    "Input is ANSI text; a file with a byte-order mark, with NUL bytes or with no\n"
    "entry at all is refused. Names in a scrambled profile are matched in the\n"
    "letter case in which they were stored.\n"
    "Exit status: 0 done (warnings included), 1 failed or refused, 2 wrong usage.\n";

constexpr int kFailed = 1;
constexpr int kUsageError = 2;
// Longest list or value read from a profile; anything longer is refused, not cut.
constexpr size_t kMaxRead = 16u << 20;
// Largest input file read whole.
constexpr size_t kMaxText = 8 * kMaxRead;
// The scrambled readers take names of at most 255 characters.
constexpr size_t kMaxScrambledName = ausrvc::kScrambledTextSize - 1;

void Say(const char* format, va_list args) {
    std::fputs("ausrvc-profile: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// Prints "ausrvc-profile: " and the message, one line on the error stream; always false.
bool Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Say(format, args);
    va_end(args);
    return false;
}

// The same, for what does not stop the run.
void Warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Say(format, args);
    va_end(args);
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "ausrvc-profile: %s (ausrvc-profile --help lists the commands)\n",
                 problem.c_str());
    return kUsageError;
}

struct Entry {
    std::string key;
    std::string value;
};

struct Section {
    std::string name;
    std::vector<Entry> entries;
};

struct Profile {
    bool scrambled = false;
    std::vector<Section> sections;
};

std::string Map(const std::string& text, bool encode) {
    std::string out(text.size(), '\0');
    if (encode) {
        ausrvc::EncodeText(&out[0], text.c_str(), static_cast<int32_t>(text.size()));
    } else {
        ausrvc::DecodeText(&out[0], text.c_str(), static_cast<int32_t>(text.size()));
    }
    return out;
}

// The platform matches section and key names without regard to letter case.
std::string Folded(std::string name) {
    if (!name.empty()) CharUpperBuffA(&name[0], static_cast<DWORD>(name.size()));
    return name;
}

bool SameName(const std::string& a, const std::string& b) { return Folded(a) == Folded(b); }

// Reads a value (cut results come back as size - 1) or a list of names (size - 2) with
// growing buffers until nothing is cut. False when even kMaxRead is not enough.
template <typename Read>
bool ReadWhole(Read read, DWORD cutMark, std::string& out) {
    std::vector<char> buffer(4096);
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD count = read(buffer.data(), size);
        if (count + cutMark < size) {
            out.assign(buffer.data(), count);
            return true;
        }
        if (buffer.size() >= kMaxRead) return false;
        buffer.resize(buffer.size() * 2);
    }
}

// A list of names, each followed by a terminator. An empty name is a key too ("=value"
// reads as key ""); empty section names are left to the caller.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Names that the platform reaches: a later name equal to an earlier one but for letter
// case is shadowed by it and cannot be read.
std::vector<std::string> Reachable(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        bool shadowed = false;
        for (const std::string& k : kept) shadowed = shadowed || SameName(k, name);
        if (!shadowed) kept.push_back(name);
    }
    return kept;
}

std::string FullPath(const char* path) {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    return n == 0 || n >= sizeof full ? std::string() : std::string(full, n);
}

bool IsFile(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Resolves `path` for the platform's profile functions, which look for names without a
// directory in the Windows directory.
bool InputPath(const char* path, std::string& full) {
    full = FullPath(path);
    if (full.empty()) return Fail("%s: path too long or invalid", path);
    if (IsDirectory(full)) return Fail("%s: is a directory, not a profile", path);
    if (!IsFile(full)) return Fail("%s: no such file", path);
    return true;
}

// The whole of `full` (named `shown` in messages), refused unless it is ANSI text: the
// profile functions would drop a byte-order mark and turn every character outside the
// code page into '?', and a NUL byte means the file is no text at all. Such input is
// refused rather than converted with losses.
bool ReadText(const char* shown, const std::string& full, std::string& text) {
    HANDLE h = CreateFileA(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail("%s: cannot be read", shown);
    bool ok = true;
    text.clear();
    std::vector<char> chunk(1 << 16);
    DWORD read = 0;
    while (ok && text.size() <= kMaxText) {
        ok = ReadFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) != 0;
        if (!ok || read == 0) break;
        text.append(chunk.data(), read);
    }
    CloseHandle(h);
    if (!ok) return Fail("%s: cannot be read", shown);
    if (text.size() > kMaxText) {
        return Fail("%s: larger than %u MiB: not a profile", shown,
                    static_cast<unsigned>(kMaxText >> 20));
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return Fail(
            "%s: starts with a UTF-8 byte-order mark; the profile functions read ANSI text "
            "(save the file in the ANSI code page)",
            shown);
    }
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) {
        return Fail(
            "%s: starts with a UTF-16 byte-order mark; the profile functions read ANSI text "
            "(save the file in the ANSI code page)",
            shown);
    }
    if (text.find('\0') != std::string::npos) {
        return Fail("%s: holds NUL bytes: not a text profile", shown);
    }
    return true;
}

void AddMissing(std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names) {
        if (SameName(n, name)) return;
    }
    names.push_back(name);
}

// Reads every reachable section, key and value of the file at `file` (named `shown` in
// messages), decoded when it is scrambled; the scramble marker itself is left out. The
// platform's own lists end at the first empty name, so a key (or section) with no name
// ahead of others hides them from the lists while each stays readable by its name: the
// names that the file's lines spell out are asked for as well.
bool Load(const char* shown, const std::string& file, const profile_tool::ProfileLines& inText,
          Profile& profile) {
    profile.scrambled = ausrvc::IsScrambledProfile(file.c_str());
    const std::string markerSection = Map(ausrvc::kMarkerSection, true);
    const std::string markerKey = Map(ausrvc::kMarkerKey, true);
    const char* path = file.c_str();

    std::string sections;
    if (!ReadWhole([&](char* b, DWORD n) { return GetPrivateProfileSectionNamesA(b, n, path); }, 2,
                   sections)) {
        return Fail("%s: section list too long", shown);
    }
    // Keys before the first section are read through the section "", which the list of
    // sections does not name.
    std::vector<std::string> names{""};
    for (const std::string& name : SplitList(sections)) {
        if (!name.empty()) names.push_back(name);
    }
    for (const auto& section : inText.sections) AddMissing(names, section.name);
    // What the platform gives for a key that is not there.
    static const char kAbsent[] = "\x01(absent)";
    for (const std::string& stored : Reachable(names)) {
        const char* section = stored.c_str();
        std::string keys;
        if (!ReadWhole(
                [&](char* b, DWORD n) {
                    return GetPrivateProfileStringA(section, nullptr, "", b, n, path);
                },
                2, keys)) {
            return Fail("%s: key list of [%s] too long", shown, section);
        }
        std::vector<std::string> keyNames = SplitList(keys);
        for (const auto& s : inText.sections) {
            if (!SameName(s.name, stored)) continue;
            for (const std::string& key : s.keys) AddMissing(keyNames, key);
        }
        bool isMarkerSection = profile.scrambled && SameName(stored, markerSection);
        Section plain{profile.scrambled ? Map(stored, false) : stored, {}};
        for (const std::string& storedKey : Reachable(keyNames)) {
            if (isMarkerSection && SameName(storedKey, markerKey)) continue;
            std::string value;
            const char* key = storedKey.c_str();
            if (!ReadWhole(
                    [&](char* b, DWORD n) {
                        return GetPrivateProfileStringA(section, key, kAbsent, b, n, path);
                    },
                    1, value)) {
                return Fail("%s: value of [%s] %s too long", shown, section, key);
            }
            if (value == kAbsent) continue;  // named in the text, but not read so
            if (profile.scrambled) {
                plain.entries.push_back({Map(storedKey, false), Map(value, false)});
            } else {
                plain.entries.push_back({storedKey, value});
            }
        }
        // A marker section that held nothing but the marker is part of the format.
        if (isMarkerSection && plain.entries.empty()) continue;
        if (plain.name.empty() && plain.entries.empty()) continue;
        profile.sections.push_back(std::move(plain));
    }
    size_t entries = 0;
    for (const Section& section : profile.sections) entries += section.entries.size();
    // A scrambled file proves itself by its marker; plain input without a single entry is
    // no profile (or an empty one), and converting it would give nothing.
    if (entries == 0 && !profile.scrambled) {
        return Fail(profile.sections.empty() ? "%s: no section and no entry found: not a profile"
                                             : "%s: no entry found, only empty sections",
                    shown);
    }
    return true;
}

// The platform trims white space around a value and drops one pair of matching quotes;
// such a value is quoted so that it reads back exactly.
std::string Quoted(const std::string& value) {
    if (value.empty()) return value;
    char first = value.front();
    char last = value.back();
    bool quote = profile_tool::IsProfileSpace(first) || profile_tool::IsProfileSpace(last) ||
                 (value.size() >= 2 && first == last && (first == '"' || first == '\''));
    return quote ? "\"" + value + "\"" : value;
}

// Entries of the section "" come first, with no header: they are the keys before the
// first section.
std::string ProfileText(const Profile& profile) {
    std::string text;
    for (const Section& section : profile.sections) {
        if (!text.empty()) text += "\r\n";
        if (!section.name.empty()) text += "[" + section.name + "]\r\n";
        for (const Entry& entry : section.entries) {
            text += entry.key + "=" + Quoted(entry.value) + "\r\n";
        }
    }
    return text;
}

// The stored form of `plain`: scrambled, marker included, or plain as it is. Fails when
// two names would become one for the platform or a value would read as absent.
bool StoredForm(const char* in, const Profile& plain, bool scramble, Profile& stored) {
    auto store = [scramble](const std::string& text) { return scramble ? Map(text, true) : text; };
    auto unstored = [scramble](const std::string& text) {
        return scramble ? Map(text, false) : text;
    };
    Profile source = plain;
    if (scramble) {
        Section* marker = nullptr;
        for (Section& s : source.sections) {
            // Scrambling keeps letter case, and the DLL looks for the marker's section
            // spelt as it is: a section of the same name in other letter cases is another.
            if (s.name != ausrvc::kMarkerSection) continue;
            marker = &s;
            for (const Entry& e : s.entries) {
                if (SameName(e.key, ausrvc::kMarkerKey)) {
                    return Fail("%s: [%s] %s is the scramble marker's entry", in, s.name.c_str(),
                                e.key.c_str());
                }
            }
        }
        if (!marker) {
            source.sections.push_back({ausrvc::kMarkerSection, {}});
            marker = &source.sections.back();
        }
        marker->entries.push_back({ausrvc::kMarkerKey, ausrvc::kMarkerValue});
    }
    auto tooLong = [scramble](const std::string& name) {
        return scramble && name.size() > kMaxScrambledName;
    };
    stored = Profile{scramble, {}};
    for (const Section& s : source.sections) {
        if (tooLong(s.name)) {
            return Fail(
                "%s: section [%.40s...] has %u characters; a scrambled profile's names "
                "are read up to 255",
                in, s.name.c_str(), static_cast<unsigned>(s.name.size()));
        }
        Section out{store(s.name), {}};
        for (const Section& earlier : stored.sections) {
            if (SameName(earlier.name, out.name)) {
                return Fail("%s: sections [%s] and [%s] would become one section", in,
                            unstored(earlier.name).c_str(), s.name.c_str());
            }
        }
        for (const Entry& e : s.entries) {
            if (tooLong(e.key)) {
                return Fail(
                    "%s: key '%.40s...' of [%s] has %u characters; a scrambled profile's "
                    "names are read up to 255",
                    in, e.key.c_str(), s.name.c_str(), static_cast<unsigned>(e.key.size()));
            }
            Entry entry{store(e.key), store(e.value)};
            for (const Entry& earlier : out.entries) {
                if (SameName(earlier.key, entry.key)) {
                    return Fail("%s: keys '%s' and '%s' of [%s] would become one key", in,
                                unstored(earlier.key).c_str(), e.key.c_str(), s.name.c_str());
                }
            }
            if (scramble && entry.value == ausrvc::kAbsentText) {
                return Fail("%s: the value of [%s] %s would read as absent when scrambled", in,
                            s.name.c_str(), e.key.c_str());
            }
            out.entries.push_back(std::move(entry));
        }
        stored.sections.push_back(std::move(out));
    }
    return true;
}

std::string SystemMessage(DWORD error) {
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) {
        text[--n] = '\0';
    }
    return n ? std::string(text, n) : "error " + std::to_string(error);
}

bool SameFile(const std::string& a, const std::string& b) {
    if (SameName(a, b)) return true;
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        HANDLE h = CreateFileA(paths[i]->c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        BOOL ok = GetFileInformationByHandle(h, &info[i]);
        CloseHandle(h);
        if (!ok) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// Writes `text` to a new file beside `out` (named `shown` in messages), then moves it
// over `out`.
bool Replace(const char* shown, const std::string& out, const std::string& text) {
    std::string directory = out.substr(0, out.rfind('\\') + 1);
    char temp[MAX_PATH];
    if (!GetTempFileNameA(directory.c_str(), "aup", 0, temp)) {
        return Fail("%s: %s", shown, SystemMessage(GetLastError()).c_str());
    }
    DWORD error = ERROR_SUCCESS;
    HANDLE h =
        CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        DWORD written = 0;
        if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
            error = GetLastError();
        } else if (written != text.size()) {
            error = ERROR_WRITE_FAULT;
        } else if (!FlushFileBuffers(h)) {
            // On disk before the move: a power loss must not leave an empty OUT.
            error = GetLastError();
        }
        if (!CloseHandle(h) && error == ERROR_SUCCESS) error = GetLastError();
    }
    if (error == ERROR_SUCCESS &&
        !MoveFileExA(temp, out.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        DeleteFileA(temp);
        return Fail("%s: %s", shown, SystemMessage(error).c_str());
    }
    return true;
}

// The folder part of a path as it was typed ("." when it has none).
std::string TypedFolder(const std::string& path) {
    const size_t end = path.find_last_of("\\/:");
    return end == std::string::npos ? "." : path.substr(0, end + 1);
}

std::string EntryName(const std::string& section, const std::string& key) {
    return (section.empty() ? std::string("(before any section)") : "[" + section + "]") + " " +
           (key.empty() ? std::string("(no name)") : key);
}

// A line for every value of the plain profile read from `file` that reads as another
// integer once scrambled. The plain reading is GetPrivateProfileInt's: the platform's own
// read of the text into the same buffer, then its parse; the scrambled one the DLL's:
// the text that the platform's reader gives for the line written here, decoded and parsed
// by the scrambled reader's rule.
void IntDifferences(const char* shown, const std::string& file, const Profile& plain,
                    std::vector<std::string>& lines) {
    for (const Section& section : plain.sections) {
        for (const Entry& entry : section.entries) {
            char text[profile_tool::kPlainIntText];
            DWORD n = GetPrivateProfileStringA(section.name.c_str(), entry.key.c_str(), "", text,
                                               sizeof text, file.c_str());
            const profile_tool::PlainInt fromPlain =
                profile_tool::ParsePlainInt(std::string(text, n));
            const std::string read = profile_tool::TextAsRead(Quoted(Map(entry.value, true)),
                                                              ausrvc::kScrambledTextSize);
            const int32_t fromScrambled = ausrvc::ParseScrambledInt(Map(read, false).c_str());
            if (!fromPlain.isDefault && fromPlain.value == fromScrambled) continue;
            const std::string plainReading =
                fromPlain.isDefault ? "the caller's default" : std::to_string(fromPlain.value);
            lines.push_back(std::string(shown) + ": " + EntryName(section.name, entry.key) +
                            " reads as " + plainReading + " from the plain file but as " +
                            std::to_string(fromScrambled) + " once scrambled");
        }
    }
}

// Reads the profile named `file` on the command line, refusing what is no profile: `full`
// its full path, `lines` what its text holds.
bool ReadProfile(const char* file, std::string& full, profile_tool::ProfileLines& lines,
                 Profile& profile) {
    std::string text;
    if (!InputPath(file, full) || !ReadText(file, full, text)) return false;
    lines = profile_tool::ReadProfileLines(text, Folded);
    return Load(file, full, lines, profile);
}

bool Convert(const char* in, const char* out, bool scramble, bool strict) {
    std::string input;
    if (!InputPath(in, input)) return false;
    const std::string output = FullPath(out);
    if (output.empty()) return Fail("%s: path too long or invalid", out);
    if (SameFile(input, output)) return Fail("%s: the output would replace the input", out);
    const std::string folder = output.substr(0, output.rfind('\\') + 1);
    if (!IsDirectory(folder)) {
        return Fail("%s: the folder %s does not exist", out, TypedFolder(out).c_str());
    }
    // Checked here: whether a move may replace a read-only file differs between systems.
    DWORD attributes = GetFileAttributesA(output.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail("%s: is a directory", out);
        if (attributes & FILE_ATTRIBUTE_READONLY) return Fail("%s: is read-only", out);
    }

    profile_tool::ProfileLines lines;
    Profile plain;
    if (!ReadProfile(in, input, lines, plain)) return false;
    if (scramble && plain.scrambled) return Fail("%s: already scrambled", in);
    if (!scramble && !plain.scrambled) return Fail("%s: not a scrambled profile", in);
    Profile stored;
    if (!StoredForm(in, plain, scramble, stored)) return false;

    std::vector<std::string> findings;
    const std::string lost = profile_tool::LostSummary(lines);
    if (!lost.empty()) {
        findings.push_back(std::string(in) + (strict ? ": would drop " : ": dropped ") + lost);
    }
    if (scramble) IntDifferences(in, input, plain, findings);
    if (strict && !findings.empty()) {
        for (const std::string& finding : findings) Fail("%s", finding.c_str());
        return Fail("%s: not written (--strict)", out);
    }
    for (const std::string& finding : findings) Warn("%s", finding.c_str());
    return Replace(out, output, ProfileText(stored));
}

bool Dump(const char* file) {
    std::string input;
    profile_tool::ProfileLines lines;
    Profile plain;
    if (!ReadProfile(file, input, lines, plain)) return false;
    std::string out = plain.scrambled ? "; scrambled profile\r\n" : "";
    out += ProfileText(plain);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 || Fail("cannot write the output");
}

bool Get(const char* file, const char* section, const char* key) {
    // What dump refuses is no profile to read a value from either.
    std::string input;
    profile_tool::ProfileLines lines;
    Profile profile;
    if (!ReadProfile(file, input, lines, profile)) return false;
    auto read = [&](const char* fallback, std::string& value) {
        return ReadWhole(
                   [&](char* b, DWORD n) {
                       return AuSrvcGetPrivateProfileString(section, key, fallback, b, n,
                                                            input.c_str());
                   },
                   1, value) ||
               Fail("%s: value of [%s] %s too long", file, section, key);
    };
    // An absent key gives back each default; a stored value stays the same.
    std::string value;
    std::string again;
    if (!read("\x01", value)) return false;
    if (value == "\x01") {
        if (!read("\x02", again)) return false;
        if (again == "\x02") {
            if (ausrvc::IsScrambledProfile(input.c_str())) {
                return Fail(
                    "%s: no key '%s' in section [%s] (a scrambled profile matches names "
                    "only in the letter case in which they were stored)",
                    file, key, section);
            }
            return Fail("%s: no key '%s' in section [%s]", file, key, section);
        }
    }
    value += "\r\n";
    std::fwrite(value.data(), 1, value.size(), stdout);
    return std::fflush(stdout) == 0 || Fail("cannot write the output");
}

// The version of the ausrvc.dll that this process loaded, as "1.2.3", and its path.
std::string LoadedDllVersion(std::string& path) {
    HMODULE dll = GetModuleHandleA("ausrvc.dll");
    char name[MAX_PATH];
    DWORD n = dll ? GetModuleFileNameA(dll, name, sizeof name) : 0;
    if (n == 0 || n >= sizeof name) return std::string();
    path.assign(name, n);
    const uint32_t version = AuSrvcGetVersion();
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

bool Version() {
    std::string path;
    const std::string dll = LoadedDllVersion(path);
    if (dll.empty()) return Fail("cannot read the version of ausrvc.dll");
    std::printf("ausrvc-profile %s\r\nausrvc.dll %s (%s)\r\n", AUSRVC_VERSION_STRING, dll.c_str(),
                path.c_str());
    return std::fflush(stdout) == 0 || Fail("cannot write the output");
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    if (command == "help" || command == "-h" || command == "--help" || command == "/?") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command != "--version" && command != "scramble" && command != "unscramble" &&
        command != "dump" && command != "get") {
        return Usage("unknown command '" + command + "'");
    }
    // Options may come anywhere after the command; "--" ends them.
    std::vector<const char*> operands;
    bool strict = false;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            if (argument != "--strict") return Usage("unknown option '" + argument + "'");
            strict = true;
        } else {
            operands.push_back(argv[i]);
        }
    }
    const bool converts = command == "scramble" || command == "unscramble";
    if (strict && !converts) return Usage("--strict is an option of scramble and unscramble");
    if (command == "--version") {
        if (!operands.empty()) return Usage("--version takes no arguments");
        return Version() ? 0 : kFailed;
    }
    if (converts) {
        if (operands.size() != 2) return Usage(command + " takes IN and OUT");
        return Convert(operands[0], operands[1], command == "scramble", strict) ? 0 : kFailed;
    }
    if (command == "dump") {
        if (operands.size() != 1) return Usage("dump takes FILE");
        return Dump(operands[0]) ? 0 : kFailed;
    }
    if (operands.size() != 3) return Usage("get takes FILE, SECTION and KEY");
    return Get(operands[0], operands[1], operands[2]) ? 0 : kFailed;
}
