#include "subscription/device_hwid.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>

namespace tarvel {

QString generateDeviceHwid() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

bool isValidDeviceHwid(const QString& text) {
    static const QRegularExpression pattern(QString::fromLatin1(kDeviceHwidPattern));
    // "$" would also match before a final line break.
    return !text.endsWith(QLatin1Char('\n')) && pattern.match(text).hasMatch();
}

std::optional<QString> normalizeDeviceHwid(const QString& stored) {
    const QString trimmed = stored.trimmed();
    if (!isValidDeviceHwid(trimmed)) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace tarvel
