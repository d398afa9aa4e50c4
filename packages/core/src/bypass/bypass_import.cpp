#include "bypass/bypass_import.h"

#include "base/worker.h"
#include "bypass/ip_blocks.h"

#include <QRegularExpression>
#include <QSet>

namespace tarvel {

using ipblocks::Uint128;

namespace {

const QRegularExpression& clashRulePattern() {
    static const QRegularExpression re(QStringLiteral("^[A-Z][A-Z0-9-]{2,},"));
    return re;
}

const QRegularExpression& domainChars() {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._*-]+\\z"));
    return re;
}

// White space is Unicode white space: text copied from a web page separates names with no-break
// spaces as often as with plain ones.
constexpr auto kUnicodeSpaces = QRegularExpression::UseUnicodePropertiesOption;

const QRegularExpression& hostsLinePattern() {
    static const QRegularExpression re(QStringLiteral("^(\\S+)\\s+(.+)$"), kUnicodeSpaces);
    return re;
}

const QRegularExpression& tokenSeparators() {
    static const QRegularExpression re(QStringLiteral("[,\\s]+"), kUnicodeSpaces);
    return re;
}

const QRegularExpression& whiteSpace() {
    static const QRegularExpression re(QStringLiteral("\\s+"), kUnicodeSpaces);
    return re;
}

BypassRule makeRule(BypassKind kind, const QString& value) {
    BypassRule rule;
    rule.kind = kind;
    rule.value = value;
    return rule;
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    lines.append(current);
    return lines;
}

std::optional<int> parseInteger(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<QList<BypassRule>> parseRange(const QString& first, const QString& last) {
    const auto v4First = ipblocks::parseIpv4(first);
    const auto v4Last = ipblocks::parseIpv4(last);
    QStringList blocks;
    BypassKind kind = BypassKind::ipCidr;
    if (v4First && v4Last) {
        if (*v4First > *v4Last) {
            return std::nullopt;
        }
        blocks = ipblocks::rangeToCidrs(*v4First, *v4Last, 32, [](Uint128 v) {
            return ipblocks::formatIpv4(static_cast<std::uint32_t>(v));
        });
    } else {
        const auto v6First = ipblocks::parseIpv6(first);
        const auto v6Last = ipblocks::parseIpv6(last);
        if (!v6First || !v6Last || *v6First > *v6Last) {
            return std::nullopt;
        }
        kind = BypassKind::ipCidr6;
        blocks = ipblocks::rangeToCidrs(*v6First, *v6Last, 128, ipblocks::formatIpv6);
    }
    QList<BypassRule> rules;
    for (const QString& block : blocks) {
        rules.append(makeRule(kind, block));
    }
    return rules;
}

QString extractHost(const QString& token) {
    QString host = token;
    if (const qsizetype at = host.indexOf(QStringLiteral("://")); at >= 0) {
        host = host.mid(at + 3);
    }
    if (const qsizetype at = host.indexOf(QLatin1Char('@')); at >= 0) {
        host = host.mid(at + 1);
    }
    for (const QChar cut : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#'), QLatin1Char(':')}) {
        if (const qsizetype at = host.indexOf(cut); at >= 0) {
            host = host.left(at);
        }
    }
    return host.trimmed();
}

bool looksLikeDomain(const QString& host) {
    return !host.isEmpty() && host.size() <= 253 && host.contains(QLatin1Char('.')) &&
           domainChars().match(host).hasMatch();
}

std::optional<QStringList> parseHostsLine(const QString& line) {
    const auto match = hostsLinePattern().match(line);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    static const QStringList sinkAddresses{QStringLiteral("0.0.0.0"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("::"), QStringLiteral("::1")};
    if (!sinkAddresses.contains(match.captured(1))) {
        return std::nullopt;
    }
    QString rest = match.captured(2);
    if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0) {
        rest = rest.left(hash);
    }
    const QStringList names = rest.split(whiteSpace(), Qt::SkipEmptyParts);
    if (names.isEmpty()) {
        return std::nullopt;
    }
    return names;
}

// A value the user gave for a chosen kind.
std::optional<BypassRule> buildForced(BypassKind kind, const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    switch (kind) {
    case BypassKind::domainSuffix:
    case BypassKind::domainExact:
        if (!domainChars().match(text).hasMatch()) {
            return std::nullopt;
        }
        break;
    case BypassKind::domainKeyword:
        break;
    case BypassKind::domainWildcard:
        if (!text.contains(QLatin1Char('*'))) {
            return std::nullopt;
        }
        break;
    case BypassKind::ipCidr:
    case BypassKind::ipCidr6: {
        const auto entries = parseIpEntry(text);
        if (!entries) {
            return std::nullopt;
        }
        const auto sameKind = std::count_if(entries->begin(), entries->end(),
                                            [kind](const BypassRule& r) { return r.kind == kind; });
        if (sameKind == 1) {
            return *std::find_if(entries->begin(), entries->end(),
                                 [kind](const BypassRule& r) { return r.kind == kind; });
        }
        if (entries->size() == 1) {
            return entries->first();
        }
        return std::nullopt;
    }
    }
    // A comma would add fields to the core rule line (a policy of the user's choosing) and a
    // control character breaks the configuration.
    if (!isSafeBypassValue(text)) {
        return std::nullopt;
    }
    return makeRule(kind, text);
}

// Collects rules in order of first appearance, dropping repeated keys.
class ImportCollector {
public:
    void add(const BypassRule& rule) {
        const QString key = rule.key();
        if (m_keys.contains(key)) {
            return;
        }
        m_keys.insert(key);
        m_result.rules.append(rule);
    }
    void addAll(const QList<BypassRule>& rules) {
        for (const BypassRule& rule : rules) {
            add(rule);
        }
    }
    void reject() { m_result.rejections.append(BypassRejection{}); }
    [[nodiscard]] BypassImportResult result() const { return m_result; }

private:
    QSet<QString> m_keys;
    BypassImportResult m_result;
};

void importClashRuleLine(const QString& line, ImportCollector& out) {
    const QStringList parts = line.split(QLatin1Char(','));
    const auto kind = bypassKindFromClashType(parts.first().trimmed().toUpper());
    const QString value = parts.size() >= 2 ? parts.at(1).trimmed() : QString();
    if (!kind || value.isEmpty()) {
        out.reject();
        return;
    }
    if (isDomainKind(*kind)) {
        if (!isSafeBypassValue(value)) {
            out.reject();
            return;
        }
        out.add(makeRule(*kind, value));
        return;
    }
    if (const auto rule = buildForced(*kind, value)) {
        out.add(*rule);
    } else {
        out.reject();
    }
}

void importTokens(const QStringList& tokens, ImportCollector& out) {
    for (const QString& token : tokens) {
        if (token.isEmpty()) {
            continue;
        }
        if (const auto rules = detectBypassRules(token)) {
            out.addAll(*rules);
        } else {
            out.reject();
        }
    }
}

} // namespace

BypassImportResult parseBypassInput(const QString& text, std::optional<BypassKind> forceKind) {
    ImportCollector out;
    for (const QString& rawLine : splitLines(text)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('!')) ||
            line.startsWith(QStringLiteral("//"))) {
            continue;
        }
        if (forceKind) {
            if (const auto rule = buildForced(*forceKind, line)) {
                out.add(*rule);
            } else {
                out.reject();
            }
            continue;
        }
        if (clashRulePattern().match(line).hasMatch()) {
            importClashRuleLine(line, out);
            continue;
        }
        if (const auto names = parseHostsLine(line)) {
            importTokens(*names, out);
            continue;
        }
        importTokens(line.split(tokenSeparators(), Qt::SkipEmptyParts), out);
    }
    return out.result();
}

QCoro::Task<BypassImportResult> parseBypassInputOffLoop(QString text, std::optional<BypassKind> forceKind) {
    // A few kilobytes read in well under a frame; beyond that the loop would stall.
    constexpr qsizetype kLargePaste = 16 * 1024;
    if (text.size() <= kLargePaste) {
        co_return parseBypassInput(text, forceKind);
    }
    auto parse = [text = std::move(text), forceKind] { return parseBypassInput(text, forceKind); };
    auto parsing = runOnWorker(std::move(parse));
    BypassImportResult result = co_await parsing;
    co_return result;
}

std::optional<QList<BypassRule>> detectBypassRules(const QString& input) {
    const QString token = input.trimmed();
    if (token.isEmpty()) {
        return std::nullopt;
    }
    if (auto rules = parseIpEntry(token)) {
        return rules;
    }
    const QString host = extractHost(token);
    if (!looksLikeDomain(host)) {
        return std::nullopt;
    }
    if (host.startsWith(QStringLiteral("*.")) && !host.mid(2).contains(QLatin1Char('*'))) {
        const QString rest = host.mid(2);
        if (rest.isEmpty()) {
            return std::nullopt;
        }
        return QList<BypassRule>{makeRule(BypassKind::domainSuffix, rest)};
    }
    if (host.contains(QLatin1Char('*'))) {
        return QList<BypassRule>{makeRule(BypassKind::domainWildcard, host)};
    }
    return QList<BypassRule>{makeRule(BypassKind::domainSuffix, host)};
}

std::optional<QList<BypassRule>> parseIpEntry(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (!text.contains(QLatin1Char('/')) && dash > 0) {
        return parseRange(text.left(dash).trimmed(), text.mid(dash + 1).trimmed());
    }
    QString address = text;
    std::optional<int> prefix;
    if (const qsizetype slash = text.indexOf(QLatin1Char('/')); slash >= 0) {
        address = text.left(slash).trimmed();
        prefix = parseInteger(text.mid(slash + 1).trimmed());
        if (!prefix) {
            return std::nullopt;
        }
    }
    if (const auto v4 = ipblocks::parseIpv4(address)) {
        const int length = prefix.value_or(32);
        if (length < 0 || length > 32) {
            return std::nullopt;
        }
        return QList<BypassRule>{
            makeRule(BypassKind::ipCidr, ipblocks::formatIpv4(*v4) + QLatin1Char('/') + QString::number(length))};
    }
    if (const auto v6 = ipblocks::parseIpv6(address)) {
        const int length = prefix.value_or(128);
        if (length < 0 || length > 128) {
            return std::nullopt;
        }
        return QList<BypassRule>{
            makeRule(BypassKind::ipCidr6, ipblocks::formatIpv6(*v6) + QLatin1Char('/') + QString::number(length))};
    }
    return std::nullopt;
}

} // namespace tarvel
