#pragma once

// Names of parameterised cases. GoogleTest numbers a case that has no name, and CTest then names
// it after the parameter's bytes, which change from build to build; a name makes `ctest -R` and
// `--rerun-failed` find the case again. Names take letters, digits and '_' only.

#include <gtest/gtest.h>

#include <concepts>
#include <cstdio>
#include <string>
#include <type_traits>

// Names a case after its row's `name`.
template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
    return std::string(row.param.name);
}

// A number as part of a name: decimal, with "Minus" for the sign.
template <std::integral Number>
std::string NumberName(Number value) {
    if constexpr (std::is_signed_v<Number>) {
        if (value < 0) {
            return "Minus" + std::to_string(-static_cast<long long>(value));
        }
    }
    return std::to_string(value);
}

// A number that is not negative as part of a name: upper-case hexadecimal, at least `digits`
// digits.
template <std::integral Number>
std::string HexName(Number value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}
