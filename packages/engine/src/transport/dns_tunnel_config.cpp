#include "transport/dns_tunnel_config.h"

#include "transport/dns_tunnel_exception.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace tarvel {

QString dnsTunnelModeName(DnsTunnelMode mode) {
    return mode == DnsTunnelMode::transport ? QStringLiteral("transport") : QStringLiteral("egress");
}

std::optional<DnsTunnelMode> dnsTunnelModeFromName(const QString& name) {
    for (auto mode : {DnsTunnelMode::transport, DnsTunnelMode::egress}) {
        if (name == dnsTunnelModeName(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

QString toString(DnsTunnelMode mode) { return QStringLiteral("DnsTunnelMode.") + dnsTunnelModeName(mode); }

QString dnsTunnelEgressTypeName(DnsTunnelEgressType type) {
    return type == DnsTunnelEgressType::shadowsocks ? QStringLiteral("shadowsocks") : QStringLiteral("socks5");
}

QString toString(DnsTunnelEgressType type) {
    return QStringLiteral("DnsTunnelEgressType.") + dnsTunnelEgressTypeName(type);
}

QList<DnsResolver> builtInDnsTunnelResolvers() {
    return {
        DnsResolver{DnsResolverKind::udp, QStringLiteral("1.1.1.1:53")},
        DnsResolver{DnsResolverKind::udp, QStringLiteral("8.8.8.8:53")},
    };
}

namespace {

void invalid(const char* detail) {
    throw DnsTunnelException(DnsTunnelError::invalidConfig, QString::fromLatin1(detail));
}

bool isNonEmptyText(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

QString textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<DnsResolver> readResolver(const Json& element) {
    if (!element.is_object() || !isNonEmptyText(element, "address")) {
        return std::nullopt;
    }
    const auto kind = dnsResolverKindFromName(textOf(element, "kind"));
    return DnsResolver{kind.value_or(DnsResolverKind::udp), textOf(element, "address")};
}

} // namespace

void DnsTunnelConfig::validate() const {
    // \z rather than $: a pattern anchored with $ would also accept a trailing line break.
    static const QRegularExpression domainPattern(QStringLiteral(
        R"(^(?=.{1,253}\z)([a-zA-Z0-9]([a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?\.)+[a-zA-Z]{2,}\z)"));
    static const QRegularExpression pubkeyPattern(QStringLiteral(R"(^[0-9a-fA-F]{64}\z)"));
    if (!domainPattern.match(domain.trimmed()).hasMatch()) {
        invalid("domain");
    }
    if (!pubkeyPattern.match(pubkey.trimmed()).hasMatch()) {
        invalid("pubkey (need 64 hex chars)");
    }
    if (resolvers.isEmpty() || !std::all_of(resolvers.begin(), resolvers.end(),
                                            [](const DnsResolver& r) { return r.isValid(); })) {
        invalid("resolver");
    }
    if (mode == DnsTunnelMode::transport) {
        bool typed = false;
        if (outbound && outbound->is_object()) {
            const auto type = outbound->find("type");
            typed = type != outbound->end() && type->is_string();
        }
        if (!typed) {
            invalid("transport outbound");
        }
    }
    if (mode == DnsTunnelMode::egress && egress.type == DnsTunnelEgressType::shadowsocks) {
        if (egress.cipher.value_or(QString()).isEmpty() || egress.password.value_or(QString()).isEmpty()) {
            invalid("shadowsocks cipher/password");
        }
    }
}

Json dnsTunnelConfigToJson(const DnsTunnelConfig& config) {
    Json json = Json::object();
    json["domain"] = config.domain.toStdString();
    json["pubkey"] = config.pubkey.toStdString();
    Json resolvers = Json::array();
    for (const auto& resolver : config.resolvers) {
        Json entry = Json::object();
        entry["kind"] = dnsResolverKindName(resolver.kind).toStdString();
        entry["address"] = resolver.address.toStdString();
        resolvers.push_back(std::move(entry));
    }
    json["resolvers"] = std::move(resolvers);
    if (config.utls && !config.utls->isEmpty()) {
        json["utls"] = config.utls->toStdString();
    }
    json["mode"] = dnsTunnelModeName(config.mode).toStdString();
    if (config.outbound) {
        json["outbound"] = *config.outbound;
    }
    Json egress = Json::object();
    egress["type"] = dnsTunnelEgressTypeName(config.egress.type).toStdString();
    if (config.egress.cipher) {
        egress["cipher"] = config.egress.cipher->toStdString();
    }
    if (config.egress.password) {
        egress["password"] = config.egress.password->toStdString();
    }
    json["egress"] = std::move(egress);
    return json;
}

std::optional<DnsTunnelConfig> dnsTunnelConfigFromJson(const Json& json) {
    if (!json.is_object() || !isNonEmptyText(json, "domain") || !isNonEmptyText(json, "pubkey")) {
        return std::nullopt;
    }
    DnsTunnelConfig config;
    config.domain = textOf(json, "domain");
    config.pubkey = textOf(json, "pubkey");

    if (const auto list = json.find("resolvers"); list != json.end() && list->is_array()) {
        for (const auto& element : *list) {
            if (auto resolver = readResolver(element)) {
                config.resolvers.append(*resolver);
            }
        }
    }
    if (config.resolvers.isEmpty()) {
        if (const auto single = json.find("resolver"); single != json.end()) {
            if (auto resolver = readResolver(*single)) {
                config.resolvers.append(*resolver);
            }
        }
    }

    if (const auto egress = json.find("egress"); egress != json.end() && egress->is_object() &&
                                                 textOf(*egress, "type") == QLatin1String("shadowsocks")) {
        config.egress.type = DnsTunnelEgressType::shadowsocks;
        config.egress.cipher = textOf(*egress, "cipher");
        config.egress.password = textOf(*egress, "password");
    }

    config.mode = dnsTunnelModeFromName(textOf(json, "mode")).value_or(DnsTunnelMode::egress);
    if (const auto outbound = json.find("outbound"); outbound != json.end() && outbound->is_object()) {
        config.outbound = *outbound;
    }
    if (isNonEmptyText(json, "utls")) {
        config.utls = textOf(json, "utls");
    }
    if (config.resolvers.isEmpty()) {
        config.resolvers = builtInDnsTunnelResolvers();
    }
    return config;
}

std::optional<DnsTunnelConfig> decodeDnsTunnelFallbackHeader(const std::optional<QString>& header) {
    if (!header) {
        return std::nullopt;
    }
    QString text = header->trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    text.replace(QStringLiteral("%2B"), QStringLiteral("+"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("%2F"), QStringLiteral("/"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("%3D"), QStringLiteral("="), Qt::CaseInsensitive);
    text.replace(QLatin1Char('+'), QLatin1Char('-'));
    text.replace(QLatin1Char('/'), QLatin1Char('_'));
    while (text.endsWith(QLatin1Char('='))) {
        text.chop(1);
    }
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    while (text.size() % 4 != 0) {
        text.append(QLatin1Char('='));
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString json = utf8.decode(*decoded);
    if (utf8.hasError()) {
        return std::nullopt;
    }
    try {
        const Json value = Json::parse(json.toStdString());
        if (!value.is_object()) {
            return std::nullopt;
        }
        auto config = dnsTunnelConfigFromJson(value);
        if (!config) {
            return std::nullopt;
        }
        config->validate();
        return config;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tarvel
