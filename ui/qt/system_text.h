#pragma once

#include <span>
#include <string_view>

#include <QString>

// The system's texts are UTF-8 with CR LF line ends; Qt's widgets hold lines ended by LF.
QString FromSystemText(std::string_view text);

// Copies `text` into `buffer` as the system writes it (UTF-8, CR LF line ends), cut to fit at a
// character boundary, and returns the part written.
std::string_view ToSystemText(const QString& text, std::span<char> buffer);
