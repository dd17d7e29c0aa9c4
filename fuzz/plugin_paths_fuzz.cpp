// Plug-in path composition and the open-search table against plain std::string and
// std::map models, under a random stream of operations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "plugin/plugin_path.h"
#include "plugin/search_directories.h"

namespace {

// Takes a text of up to 300 characters (lengths around the 259 limit are the point).
std::string Take(const uint8_t*& data, size_t& size) {
    if (size == 0) return std::string();
    // Scales one byte to 0..300: 220 gives 258 and 221 gives 260, on either side of the limit.
    size_t length = (data[0] * 300u) / 255u;
    ++data;
    --size;
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // Padding with 'x' lets a short input still produce a long text. A NUL is replaced because
        // the code under test receives c_str() and would stop there, while the std::string model
        // would not.
        char c = i < size ? static_cast<char>(data[i]) : 'x';
        text.push_back(c == '\0' ? '_' : c);
    }
    size_t used = length < size ? length : size;
    data += used;
    size -= used;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ausrvc::SearchDirectories table;
    std::map<uint64_t, std::string> ref;
    // Kept across operations, so a refused join has earlier text to preserve.
    char out[ausrvc::kPlugInPathSize] = "";
    while (size >= 2) {
        uint8_t op = data[0];
        // Just 16 handles exist, 0 among them (3 becomes 0x0303030303030303), so operations often
        // meet the same entry.
        uint64_t handle = (data[1] & 0x0F) * 0x0101010101010101ull;
        data += 2;
        size -= 2;
        switch (op % 4) {
            case 0: {
                std::string a = Take(data, size), b = Take(data, size);
                std::string before = out;
                // The 1 is the backslash: 129 + 129 + 1 = 259 fits, 130 + 129 + 1 does not.
                bool fits = a.size() + b.size() + 1 <= 259;
                if (ausrvc::JoinPath(out, {a.c_str(), "\\", b.c_str()}) != fits) std::abort();
                if (out != (fits ? a + "\\" + b : before)) std::abort();
                break;
            }
            case 1: {
                std::string directory = Take(data, size);
                bool fits = directory.size() <= 259;
                if (table.Set(handle, directory.c_str()) != fits) std::abort();
                // A refused Set leaves the model alone, so a later Get expects the handle's
                // earlier directory, if it had one.
                if (fits) ref[handle] = directory;
                break;
            }
            case 2: {
                char got[ausrvc::kPlugInPathSize];
                auto it = ref.find(handle);
                if (table.Get(handle, got) != (it != ref.end())) std::abort();
                // The buffer starts uninitialised and is read only after a hit.
                if (it != ref.end() && it->second != got) std::abort();
                break;
            }
            default:
                if (table.Erase(handle) != (ref.erase(handle) == 1)) std::abort();
        }
        if (table.Size() != ref.size()) std::abort();
    }
    return 0;
}
