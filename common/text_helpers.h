// Small text helpers that the host, its command line and the tests all need, written once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// ASCII letters in lower case, the rest as they are: for names Windows compares without
// case (files, DLLs, fonts, panel.cfg keys), whatever the locale.
inline std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// "0x" and the value in upper-case hex digits: 0x0, 0x1000, 0x1F4.
inline std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// A path's folder with its last / or \, or "" for a bare file name, so that
// folder_of(path) + name names a file beside path.
inline std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
