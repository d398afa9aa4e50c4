#include "service/other_hosts/powershell_quote.h"

namespace tarvel {

QString powerShellSingleQuoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    for (const QChar c : text) {
        out += c;
        const char16_t u = c.unicode();
        if (u == u'\'' || (u >= 0x2018 && u <= 0x201B)) {
            out += c;
        }
    }
    return out;
}

} // namespace tarvel
