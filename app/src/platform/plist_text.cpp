#include "platform/plist_text.h"

namespace tarvel {

QString plistXmlEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&apos;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString plistStringElement(const QString& value) {
    return QStringLiteral("<string>") + plistXmlEscaped(value) + QStringLiteral("</string>");
}

} // namespace tarvel
