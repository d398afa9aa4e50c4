#include "plist.h"

#include <QXmlStreamReader>

#include <cstdint>
#include <cstring>

namespace tarvel::standin {

namespace {

// --- XML ---------------------------------------------------------------------------------------

struct XmlError {
    QString text;
};

Json readXmlValue(QXmlStreamReader& xml, int depth);

Json readXmlDict(QXmlStreamReader& xml, int depth) {
    Json dict = Json::object();
    while (xml.readNextStartElement()) {
        if (xml.name() != QStringLiteral("key")) {
            throw XmlError{QStringLiteral("expected a key in a dict")};
        }
        const std::string key = toStd(xml.readElementText());
        if (!xml.readNextStartElement()) {
            throw XmlError{QStringLiteral("a key without a value")};
        }
        dict[key] = readXmlValue(xml, depth + 1);
    }
    return dict;
}

Json readXmlValue(QXmlStreamReader& xml, int depth) {
    if (depth > 64) {
        throw XmlError{QStringLiteral("nested too deep")};
    }
    const QStringView name = xml.name();
    if (name == QStringLiteral("dict")) {
        return readXmlDict(xml, depth);
    }
    if (name == QStringLiteral("array")) {
        Json array = Json::array();
        while (xml.readNextStartElement()) {
            array.push_back(readXmlValue(xml, depth + 1));
        }
        return array;
    }
    if (name == QStringLiteral("true") || name == QStringLiteral("false")) {
        const bool value = name == QStringLiteral("true");
        xml.skipCurrentElement();
        return value;
    }
    const QString text = xml.readElementText();
    if (name == QStringLiteral("string") || name == QStringLiteral("date") || name == QStringLiteral("data")) {
        return toStd(name == QStringLiteral("data") ? text.simplified().remove(QLatin1Char(' ')) : text);
    }
    if (name == QStringLiteral("integer")) {
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        if (!ok) {
            throw XmlError{QStringLiteral("bad integer")};
        }
        return v;
    }
    if (name == QStringLiteral("real")) {
        return text.trimmed().toDouble();
    }
    throw XmlError{QStringLiteral("unknown element ") + name.toString()};
}

std::optional<Json> parseXml(const QByteArray& bytes, QString* error) {
    QXmlStreamReader xml(bytes);
    try {
        if (!xml.readNextStartElement() || xml.name() != QStringLiteral("plist")) {
            *error = QStringLiteral("not a property list");
            return std::nullopt;
        }
        if (!xml.readNextStartElement()) {
            *error = QStringLiteral("an empty property list");
            return std::nullopt;
        }
        Json value = readXmlValue(xml, 0);
        if (xml.hasError()) {
            *error = xml.errorString();
            return std::nullopt;
        }
        return value;
    } catch (const XmlError& e) {
        *error = e.text;
        return std::nullopt;
    }
}

// --- binary ------------------------------------------------------------------------------------

struct BinaryError {};

class BinaryPlist {
public:
    explicit BinaryPlist(const QByteArray& bytes) : m_bytes(bytes) {
        if (m_bytes.size() < 40) {
            throw BinaryError{};
        }
        const qsizetype t = m_bytes.size() - 32;
        m_offsetSize = byteAt(t + 6);
        m_refSize = byteAt(t + 7);
        m_count = uintAt(t + 8, 8);
        m_top = uintAt(t + 16, 8);
        m_table = uintAt(t + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || m_top >= m_count ||
            m_table + m_count * m_offsetSize > static_cast<std::uint64_t>(t)) {
            throw BinaryError{};
        }
    }

    Json top() { return object(m_top, 0); }

private:
    std::uint8_t byteAt(std::uint64_t i) const {
        if (i >= static_cast<std::uint64_t>(m_bytes.size())) {
            throw BinaryError{};
        }
        return static_cast<std::uint8_t>(m_bytes[static_cast<qsizetype>(i)]);
    }
    std::uint64_t uintAt(std::uint64_t i, unsigned size) const {
        std::uint64_t v = 0;
        for (unsigned k = 0; k < size; ++k) {
            v = (v << 8) | byteAt(i + k);
        }
        return v;
    }
    std::uint64_t offsetOf(std::uint64_t ref) const {
        if (ref >= m_count) {
            throw BinaryError{};
        }
        return uintAt(m_table + ref * m_offsetSize, m_offsetSize);
    }
    // The count of a container or string, and where its contents begin.
    std::pair<std::uint64_t, std::uint64_t> lengthAt(std::uint64_t off) const {
        const std::uint8_t marker = byteAt(off);
        const std::uint64_t low = marker & 0x0F;
        if (low != 0x0F) {
            return {low, off + 1};
        }
        const std::uint8_t intMarker = byteAt(off + 1);
        if ((intMarker & 0xF0) != 0x10) {
            throw BinaryError{};
        }
        const unsigned size = 1u << (intMarker & 0x0F);
        return {uintAt(off + 2, size), off + 2 + size};
    }

    Json object(std::uint64_t ref, int depth) {
        if (depth > 64) {
            throw BinaryError{};
        }
        const std::uint64_t off = offsetOf(ref);
        const std::uint8_t marker = byteAt(off);
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                return marker == 0x09;
            }
            return nullptr;
        case 0x1: {
            const unsigned size = 1u << (marker & 0x0F);
            return static_cast<std::int64_t>(uintAt(off + 1, size));
        }
        case 0x2: {
            const unsigned size = 1u << (marker & 0x0F);
            const std::uint64_t raw = uintAt(off + 1, size);
            if (size == 4) {
                float f;
                const auto r32 = static_cast<std::uint32_t>(raw);
                std::memcpy(&f, &r32, 4);
                return f;
            }
            double d;
            std::memcpy(&d, &raw, 8);
            return d;
        }
        case 0x5: {
            const auto [n, at] = lengthAt(off);
            std::string s;
            for (std::uint64_t i = 0; i < n; ++i) {
                s += static_cast<char>(byteAt(at + i));
            }
            return s;
        }
        case 0x6: {
            const auto [n, at] = lengthAt(off);
            QString s;
            for (std::uint64_t i = 0; i < n; ++i) {
                s += QChar(static_cast<char16_t>(uintAt(at + 2 * i, 2)));
            }
            return toStd(s);
        }
        case 0x4: {
            const auto [n, at] = lengthAt(off);
            QByteArray data;
            for (std::uint64_t i = 0; i < n; ++i) {
                data += static_cast<char>(byteAt(at + i));
            }
            return data.toBase64().toStdString();
        }
        case 0xA: {
            const auto [n, at] = lengthAt(off);
            Json array = Json::array();
            for (std::uint64_t i = 0; i < n; ++i) {
                array.push_back(object(uintAt(at + i * m_refSize, m_refSize), depth + 1));
            }
            return array;
        }
        case 0xD: {
            const auto [n, at] = lengthAt(off);
            Json dict = Json::object();
            for (std::uint64_t i = 0; i < n; ++i) {
                const Json key = object(uintAt(at + i * m_refSize, m_refSize), depth + 1);
                if (!key.is_string()) {
                    throw BinaryError{};
                }
                dict[key.get<std::string>()] = object(uintAt(at + (n + i) * m_refSize, m_refSize), depth + 1);
            }
            return dict;
        }
        default:
            throw BinaryError{};
        }
    }

    const QByteArray& m_bytes;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_top = 0;
    std::uint64_t m_table = 0;
};

} // namespace

std::optional<Json> parsePlist(const QByteArray& bytes, QString* error) {
    if (bytes.startsWith("bplist00")) {
        try {
            return BinaryPlist(bytes).top();
        } catch (const BinaryError&) {
            *error = QStringLiteral("damaged binary property list");
            return std::nullopt;
        }
    }
    return parseXml(bytes, error);
}

} // namespace tarvel::standin
