#include "bypass/ip_blocks.h"

#include <algorithm>

namespace tarvel::ipblocks {

namespace {

bool isDigits(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

std::optional<std::uint16_t> parseHexGroup(const QString& text) {
    if (text.isEmpty() || text.size() > 4) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (const QChar c : text) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0) {
            return std::nullopt;
        }
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

// Groups of one side of "::" (or of the whole address); an empty side has none.
std::optional<QList<std::uint16_t>> parseGroups(const QString& text) {
    QList<std::uint16_t> groups;
    if (text.isEmpty()) {
        return groups;
    }
    for (const QString& part : text.split(QLatin1Char(':'))) {
        const auto group = parseHexGroup(part);
        if (!group) {
            return std::nullopt;
        }
        groups.append(*group);
    }
    return groups;
}

int trailingZeros(Uint128 value, int width) {
    if (value == 0) {
        return width;
    }
    int count = 0;
    while ((value & 1) == 0) {
        value >>= 1;
        ++count;
    }
    return std::min(count, width);
}

// Index of the highest set bit; the caller never passes 0.
int highBit(Uint128 value) {
    int index = -1;
    while (value != 0) {
        value >>= 1;
        ++index;
    }
    return index;
}

} // namespace

std::optional<std::uint32_t> parseIpv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    std::uint32_t address = 0;
    for (const QString& part : parts) {
        if (!isDigits(part) || part.size() > 3) {
            return std::nullopt;
        }
        const uint value = part.toUInt();
        if (value > 255) {
            return std::nullopt;
        }
        address = (address << 8) | value;
    }
    return address;
}

std::optional<Uint128> parseIpv6(const QString& input) {
    if (!input.contains(QLatin1Char(':'))) {
        return std::nullopt;
    }
    QString text = input;
    const qsizetype lastColon = text.lastIndexOf(QLatin1Char(':'));
    const QString tail = text.mid(lastColon + 1);
    if (tail.contains(QLatin1Char('.'))) {
        const auto v4 = parseIpv4(tail);
        if (!v4) {
            return std::nullopt;
        }
        text = text.left(lastColon + 1) + QString::number(*v4 >> 16, 16) + QLatin1Char(':') +
               QString::number(*v4 & 0xffff, 16);
    }

    QList<std::uint16_t> groups;
    const qsizetype gap = text.indexOf(QStringLiteral("::"));
    if (gap < 0) {
        const auto all = parseGroups(text);
        if (!all || all->size() != 8) {
            return std::nullopt;
        }
        groups = *all;
    } else {
        if (text.indexOf(QStringLiteral("::"), gap + 2) >= 0) {
            return std::nullopt;
        }
        const auto before = parseGroups(text.left(gap));
        const auto after = parseGroups(text.mid(gap + 2));
        if (!before || !after || before->size() + after->size() > 7) {
            return std::nullopt;
        }
        groups = *before;
        for (qsizetype i = before->size() + after->size(); i < 8; ++i) {
            groups.append(0);
        }
        groups.append(*after);
    }

    Uint128 address = 0;
    for (const std::uint16_t group : groups) {
        address = (address << 16) | group;
    }
    return address;
}

QString formatIpv4(std::uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg((address >> 24) & 0xff)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

QString formatIpv6(Uint128 address) {
    QStringList groups;
    for (int shift = 112; shift >= 0; shift -= 16) {
        groups.append(QString::number(static_cast<uint>((address >> shift) & 0xffff), 16));
    }
    return groups.join(QLatin1Char(':'));
}

QStringList rangeToCidrs(Uint128 first, Uint128 last, int width,
                         const std::function<QString(Uint128)>& format) {
    QStringList blocks;
    Uint128 start = first;
    while (start <= last) {
        const int align = trailingZeros(start, width);
        // The count last - start + 1 overflows only for the whole 128-bit space.
        const Uint128 remaining = last - start;
        const int span = remaining == ~Uint128{0} ? 128 : highBit(remaining + 1);
        const int size = std::min(align, span);
        blocks.append(format(start) + QLatin1Char('/') + QString::number(width - size));
        const Uint128 blockLast = size >= 128 ? ~Uint128{0} : start + ((Uint128{1} << size) - 1);
        // Stop before stepping past the top of the space.
        if (blockLast >= last) {
            break;
        }
        start = blockLast + 1;
    }
    return blocks;
}

} // namespace tarvel::ipblocks
