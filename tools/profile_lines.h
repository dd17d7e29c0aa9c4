// A profile's text read line by line the way the platform's profile functions read it, and
// what of it no reader reaches. Platform-free.
//
// A line is cut at "\r\n", "\n" or "\r" and trimmed of the platform's white space. A line
// that starts with '[' and holds a ']' opens a section (its name trimmed, text after the
// ']' ignored); any other line is a key, named by what comes before its first '=' and
// valued by what follows. The keys before the first section belong to the section "".
// Names match in any letter case. Only the first section of a name is searched, and in it
// the first key of a name, so what repeats them is never read; a key line with no '=' has
// no value, and one that starts with ';' is a comment. Both are left out of the key lists.
#ifndef AUSRVC_TOOLS_PROFILE_LINES_H
#define AUSRVC_TOOLS_PROFILE_LINES_H

#include <cstddef>
#include <string>
#include <vector>

namespace profile_tool {

// The characters that the platform trims around lines, names and values.
bool IsProfileSpace(char c);

// What no reader reaches, by kind.
enum Lost {
    kComment,          // a line that starts with ';'
    kNoEquals,         // a key line with no '='
    kAfterBracket,     // text after the ']' of a section line
    kRepeatedSection,  // a section line named as an earlier section (the section "" too)
    kRepeatedKey,      // a key named as an earlier key of its section
    kLostKinds
};

struct LostLines {
    size_t count = 0;
    size_t firstLine = 0;  // counted from 1
};

struct TextSection {
    std::string name;
    bool repeated = false;
    std::vector<std::string> keys;  // each name once, in the letter case it first had
};

struct ProfileLines {
    // The section "" first, then each section line in its order.
    std::vector<TextSection> sections;
    LostLines lost[kLostKinds];
    // Key lines under repeated sections (lost with them; comments and lines with no '='
    // there are counted as such).
    size_t repeatedSectionKeys = 0;
};

// `fold` maps a name to the form in which the platform compares names.
ProfileLines ReadProfileLines(const std::string& text, std::string (*fold)(std::string));

// One line saying what was lost, by kind with the first line of each ("2 comments (first
// on line 1), 1 repeated key (line 9)"); empty when nothing was.
std::string LostSummary(const ProfileLines& lines);

}  // namespace profile_tool

#endif
