#include "mihomo/controller_secret.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>

namespace tarvel {

QString generateSecret() {
    std::array<quint32, 6> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace tarvel
