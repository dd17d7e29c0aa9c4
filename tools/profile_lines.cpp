#include "tools/profile_lines.h"

#include <set>

namespace profile_tool {
namespace {

std::string Trimmed(const std::string& text, size_t begin, size_t end) {
    while (begin < end && IsProfileSpace(text[begin])) ++begin;
    while (end > begin && IsProfileSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

void Count(LostLines& lost, size_t line) {
    if (lost.count++ == 0) lost.firstLine = line;
}

std::string Counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Form feed, vertical tab and ^Z (an old end-of-file mark) too: measured under Wine.
bool IsProfileSpace(char c) { return (c >= '\t' && c <= '\r') || c == ' ' || c == '\x1A'; }

ProfileLines ReadProfileLines(const std::string& text, std::string (*fold)(std::string)) {
    ProfileLines lines;
    lines.sections.push_back({});
    std::set<std::string> sectionNames{fold("")};
    std::set<std::string> keyNames;  // of the current section
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(text, start, end);
        ++number;
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.empty()) continue;
        TextSection& section = lines.sections.back();
        const size_t close = line[0] == '[' ? line.find(']') : std::string::npos;
        if (close != std::string::npos) {
            TextSection opened{Trimmed(line, 1, close), false, {}};
            if (close + 1 < line.size()) Count(lines.lost[kAfterBracket], number);
            opened.repeated = !sectionNames.insert(fold(opened.name)).second;
            if (opened.repeated) Count(lines.lost[kRepeatedSection], number);
            lines.sections.push_back(std::move(opened));
            keyNames.clear();
            continue;
        }
        if (line[0] == ';') {
            Count(lines.lost[kComment], number);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            Count(lines.lost[kNoEquals], number);
            continue;
        }
        const std::string key = Trimmed(line, 0, equals);
        const bool repeatedKey = !keyNames.insert(fold(key)).second;
        if (!repeatedKey) section.keys.push_back(key);
        if (section.repeated) {
            ++lines.repeatedSectionKeys;
        } else if (repeatedKey) {
            Count(lines.lost[kRepeatedKey], number);
        }
    }
    return lines;
}

std::string LostSummary(const ProfileLines& lines) {
    static const struct {
        const char* one;
        const char* many;
    } kNames[kLostKinds] = {
        {"comment", "comments"},
        {"line without '='", "lines without '='"},
        {"section line with text after ']'", "section lines with text after ']'"},
        {"repeated section", "repeated sections"},
        {"repeated key", "repeated keys"},
    };
    std::string summary;
    for (int kind = 0; kind < kLostKinds; ++kind) {
        const LostLines& lost = lines.lost[kind];
        if (lost.count == 0) continue;
        if (!summary.empty()) summary += ", ";
        summary += Counted(lost.count, kNames[kind].one, kNames[kind].many);
        if (kind == kRepeatedSection && lines.repeatedSectionKeys > 0) {
            summary += " with " + Counted(lines.repeatedSectionKeys, "key", "keys");
        }
        summary += lost.count == 1 ? " (line " : " (first on line ";
        summary += std::to_string(lost.firstLine) + ")";
    }
    return summary;
}

}  // namespace profile_tool
