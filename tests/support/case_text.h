// Small helpers for the key tests' tables of cases written as text.
#pragma once

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace platform {

// The words of a case's text: "+5b +86 ~100" -> {"+5b", "+86", "~100"}.
inline std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;)
        tokens.push_back(t);
    return tokens;
}

// A gtest name for a case's description: every character that is not a letter or a digit
// becomes '_'.
template <class Info> std::string case_name(const Info& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

} // namespace platform
