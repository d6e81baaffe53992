#pragma once

#include <gtest/gtest.h>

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

// A std::tmpfile(), asked again when it fails: under wine two test processes that make one at the
// same moment may be given the same name, and one of them then gets none.
inline std::FILE* TemporaryStream() {
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 50 && file == nullptr; ++attempt) {
        file = std::tmpfile();
    }
    EXPECT_NE(file, nullptr) << "no temporary file";
    return file;
}
