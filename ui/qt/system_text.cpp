#include "ui/qt/system_text.h"

#include <algorithm>
#include <cstddef>

#include <QByteArray>

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

}  // namespace

QString FromSystemText(std::string_view text) {
    QString converted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return converted;
}

std::string_view ToSystemText(const QString& text, std::span<char> buffer) {
    QString withCrLf = text;
    withCrLf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const QByteArray utf8 = withCrLf.toUtf8();
    std::size_t n = std::min(buffer.size(), static_cast<std::size_t>(utf8.size()));
    // Never leave half a character at the cut.
    if (n < static_cast<std::size_t>(utf8.size())) {
        while (n > 0 && IsContinuationByte(utf8[static_cast<qsizetype>(n)])) {
            --n;
        }
    }
    std::copy_n(utf8.constData(), n, buffer.data());
    return {buffer.data(), n};
}
