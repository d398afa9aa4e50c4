#include "subscription/subscription_classifier.h"

#include "subscription/subscription_error_codes.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <array>
#include <utility>

namespace tarvel {

namespace {

// The text form of a configuration value; none for null.
std::optional<QString> textForm(const Json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return QString::fromStdString(value.dump());
}

const Json* rulesList(const std::optional<Json>& config) {
    if (!config) {
        return nullptr;
    }
    auto it = config->find("rules");
    if (it == config->end() || !it->is_array()) {
        return nullptr;
    }
    return &*it;
}

std::optional<QString> nonBlank(const std::optional<QString>& value) {
    if (!value) {
        return std::nullopt;
    }
    QString trimmed = value->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

bool isAsciiDigits(const QString& text) {
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return !text.isEmpty();
}

// A whole decimal number with an optional sign; none when it is not one or does not fit.
std::optional<std::int64_t> wholeNumber(const QString& text) {
    QString digits = text;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        digits = digits.mid(1);
    }
    if (!isAsciiDigits(digits)) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// One to six decimal digits.
std::optional<std::int64_t> count(const std::optional<QString>& value) {
    if (!value) {
        return std::nullopt;
    }
    const QString trimmed = value->trimmed();
    if (trimmed.size() > 6 || !isAsciiDigits(trimmed)) {
        return std::nullopt;
    }
    return trimmed.toLongLong();
}

int base64Value(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return c - u'A';
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 26;
    }
    if (c >= u'0' && c <= u'9') {
        return c - u'0' + 52;
    }
    if (c == u'+' || c == u'-') {
        return 62;
    }
    if (c == u'/' || c == u'_') {
        return 63;
    }
    return -1;
}

} // namespace

std::optional<Json> SubscriptionClassifier::readConfig(const QString& text) {
    try {
        const QByteArray utf8 = text.toUtf8();
        Json doc = parseYamlOrJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        if (!doc.is_object()) {
            return std::nullopt;
        }
        return doc;
    } catch (const std::exception&) {
        // Bad syntax, or nesting and aliases past the reader's caps: not a configuration.
        return std::nullopt;
    }
}

bool SubscriptionClassifier::looksLikeClashConfig(const QString& text) {
    return looksLikeClashConfig(readConfig(text));
}

bool SubscriptionClassifier::looksLikeClashConfig(const std::optional<Json>& config) {
    return config && (config->contains("proxies") || config->contains("proxy-groups") || config->contains("rules"));
}

bool SubscriptionClassifier::offersProxy(const QString& text) {
    return offersProxy(readConfig(text));
}

bool SubscriptionClassifier::offersProxy(const std::optional<Json>& config) {
    return config && offersProxy(*config);
}

bool SubscriptionClassifier::offersProxy(const Json& config) {
    if (!config.is_object()) {
        return false;
    }
    if (auto providers = config.find("proxy-providers");
        providers != config.end() && providers->is_object() && !providers->empty()) {
        return true;
    }
    auto proxies = config.find("proxies");
    if (proxies == config.end() || !proxies->is_array()) {
        return false;
    }
    static const QStringList notProxies{QStringLiteral("direct"),      QStringLiteral("reject"),
                                        QStringLiteral("reject-drop"), QStringLiteral("pass"),
                                        QStringLiteral("compatible"),  QStringLiteral("block")};
    for (const Json& entry : *proxies) {
        if (!entry.is_object()) {
            continue;
        }
        auto type = entry.find("type");
        if (type == entry.end()) {
            continue;
        }
        const auto text = textForm(*type);
        if (!text) {
            continue;
        }
        const QString lower = text->toLower();
        if (!lower.isEmpty() && !notProxies.contains(lower)) {
            return true;
        }
    }
    return false;
}

std::optional<QString> SubscriptionClassifier::decodeBase64Text(const QString& encoded) {
    if (encoded.size() % 4 != 0) {
        return std::nullopt;
    }
    qsizetype padding = 0;
    if (encoded.endsWith(QLatin1StringView("=="))) {
        padding = 2;
    } else if (encoded.endsWith(QLatin1Char('='))) {
        padding = 1;
    }
    QByteArray bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < encoded.size() - padding; ++i) {
        const int value = base64Value(encoded[i].unicode());
        if (value < 0) {
            return std::nullopt;
        }
        buffer = (buffer << 6) | std::uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(char((buffer >> bits) & 0xff));
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString SubscriptionClassifier::profileName(const SubscriptionHeaders& headers, const QString& address) {
    if (auto title = nonBlank(headers.value(QLatin1StringView("profile-title")))) {
        const QLatin1StringView prefix("base64:");
        if (title->startsWith(prefix)) {
            if (auto decoded = decodeBase64Text(title->mid(prefix.size()))) {
                return *decoded;
            }
        }
        return *title;
    }
    if (auto disposition = headers.value(QLatin1StringView("content-disposition"))) {
        static const QRegularExpression filename(QStringLiteral("filename=\"?([^\";]+)\"?"));
        const auto match = filename.match(*disposition);
        if (match.hasMatch()) {
            QString name = match.captured(1);
            for (const char* ext : {".yaml", ".yml"}) {
                if (name.endsWith(QLatin1StringView(ext))) {
                    name.chop(qsizetype(qstrlen(ext)));
                    break;
                }
            }
            return name;
        }
    }
    const QUrl url(address);
    if (url.isValid() && !url.host().isEmpty()) {
        return url.host();
    }
    return QStringLiteral("subscription");
}

SubscriptionKind SubscriptionClassifier::classifyKind(const SubscriptionHeaders& headers,
                                                      const std::optional<Json>& config) {
    if (nonBlank(headers.value(QLatin1StringView("profile-app-mode")))) {
        return SubscriptionKind::managed;
    }
    if (const Json* rules = rulesList(config)) {
        for (const Json& rule : *rules) {
            const QString upper = textForm(rule).value_or(QString()).toUpper();
            if (upper.contains(QLatin1StringView("GEOIP,")) && upper.contains(QLatin1StringView("DIRECT"))) {
                return SubscriptionKind::managed;
            }
        }
    }
    return SubscriptionKind::generic;
}

std::optional<QString> SubscriptionClassifier::homeRegion(const SubscriptionHeaders& headers,
                                                          const std::optional<Json>& config) {
    if (auto region = nonBlank(headers.value(QLatin1StringView("profile-home-region")))) {
        return region->toUpper();
    }
    static const QRegularExpression pattern(QStringLiteral("GEOIP,\\s*([A-Za-z]{2})\\s*,\\s*DIRECT"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const Json* rules = rulesList(config)) {
        for (const Json& rule : *rules) {
            const auto match = pattern.match(textForm(rule).value_or(QString()));
            if (match.hasMatch()) {
                return match.captured(1).toUpper();
            }
        }
    }
    return std::nullopt;
}

std::optional<SubscriptionUserinfo> SubscriptionClassifier::parseUserinfo(const std::optional<QString>& value) {
    if (!nonBlank(value)) {
        return std::nullopt;
    }
    std::optional<std::int64_t> upload, download, total, expire;
    bool any = false;
    for (const QString& part : value->split(QLatin1Char(';'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0) {
            continue;
        }
        const QString key = part.left(eq).trimmed().toLower();
        const auto number = wholeNumber(part.mid(eq + 1).trimmed());
        if (!number) {
            continue;
        }
        if (*number < 0 && key != QLatin1String("expire")) {
            // A byte count is never negative: read like a value that is no number (it could not be
            // added up either).
            continue;
        }
        any = true;
        if (key == QLatin1String("upload")) {
            upload = number;
        } else if (key == QLatin1String("download")) {
            download = number;
        } else if (key == QLatin1String("total")) {
            total = number;
        } else if (key == QLatin1String("expire")) {
            expire = number;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    SubscriptionUserinfo info{upload, download, total, std::nullopt};
    if (expire && *expire >= 1 && *expire <= 99'999'999'999LL) {
        info.expire = Timestamp::fromSeconds(*expire);
    }
    return info;
}

std::optional<std::int64_t> SubscriptionClassifier::updateInterval(const std::optional<QString>& value) {
    if (!value) {
        return std::nullopt;
    }
    const auto hours = wholeNumber(value->trimmed());
    if (!hours || *hours <= 0) {
        return std::nullopt;
    }
    return hours;
}

std::optional<QString> SubscriptionClassifier::providerPageUrl(const std::optional<QString>& value) {
    const auto trimmed = nonBlank(value);
    if (!trimmed) {
        return std::nullopt;
    }
    const QUrl url(*trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return std::nullopt;
    }
    return url.toString(QUrl::FullyEncoded);
}

std::optional<SubscriptionDevices> SubscriptionClassifier::deviceSlots(const SubscriptionHeaders& headers) {
    const auto used = count(headers.value(QLatin1StringView("x-devices-used")));
    if (!used) {
        return std::nullopt;
    }
    const auto total = count(headers.value(QLatin1StringView("x-devices-total")));
    return SubscriptionDevices{*used, (total && *total >= 1) ? total : std::nullopt};
}

std::optional<std::int64_t> SubscriptionClassifier::deviceNumber(const SubscriptionHeaders& headers) {
    const auto number = count(headers.value(QLatin1StringView("x-device-no")));
    if (!number || *number < 1) {
        return std::nullopt;
    }
    return number;
}

std::optional<QString> SubscriptionClassifier::boundDeviceHint(const std::optional<QString>& value) {
    if (!value) {
        return std::nullopt;
    }
    QString text = *value;
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            c = QLatin1Char(' ');
        }
    }
    text = text.simplified();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    constexpr qsizetype kMax = 64;
    if (text.size() <= kMax) {
        return text;
    }
    qsizetype cut = kMax;
    if (text[cut - 1].isHighSurrogate()) {
        --cut; // never split a character in two
    }
    QString shortened = text.left(cut);
    while (!shortened.isEmpty() && shortened.back().isSpace()) {
        shortened.chop(1);
    }
    return shortened + QChar(0x2026);
}

QString SubscriptionClassifier::refusalCode(const SubscriptionHeaders& headers) {
    static const std::array<std::pair<const char*, QLatin1StringView>, 6> flags{{
        {"x-subscription-expired", subscription_codes::expired},
        {"x-subscription-reissued", subscription_codes::reissued},
        {"x-subscription-disabled", subscription_codes::disabled},
        {"x-subscription-over-quota", subscription_codes::overQuota},
        {"x-hwid-max-devices-reached", subscription_codes::deviceLimit},
        {"x-hwid-not-supported", subscription_codes::deviceNotIdentified},
    }};
    for (const auto& [header, code] : flags) {
        const auto value = headers.value(QLatin1StringView(header));
        if (value && value->toLower() == QLatin1String("true")) {
            return QString(code);
        }
    }
    return QString(subscription_codes::noProxy);
}

} // namespace tarvel
