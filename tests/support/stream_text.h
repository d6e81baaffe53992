#pragma once

#include <cstdio>
#include <string>

// Everything written to `file` (a std::tmpfile() standing in for a stream), read from its start.
inline std::string StreamText(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
    }
    return text;
}
