#include "mihomo/reload_preserving_routing.h"

#include "base/config_document.h"
#include "base/worker.h"
#include "base/yaml_json.h"
#include "mihomo/mihomo_rest_client.h"
#include "mihomo/reload_error.h"

#include <map>
#include <string>
#include <string_view>

namespace tarvel {

namespace {

bool isTrue(const Json& object, const char* key) {
    return object.contains(key) && object[key].is_boolean() && object[key].get<bool>();
}

bool listHolds(const Json& list, const std::string& value) {
    if (!list.is_array()) {
        return false;
    }
    for (const Json& entry : list) {
        if (entry.is_string() && entry.get<std::string>() == value) {
            return true;
        }
    }
    return false;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

std::optional<std::string> exactFilterFor(const std::string& name) {
    if (name.find_first_of("`\n\r") != std::string::npos) {
        return std::nullopt;
    }
    std::string out = "^";
    // Byte by byte is character by character here: only ASCII characters are ever escaped, and the
    // bytes of a longer UTF-8 sequence never look like one.
    for (const char c : name) {
        if (std::string_view("\\.^$|?*+()[]{}").find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out + "$";
}

bool isProviderOnlyGroup(const Json& group) {
    const bool fromProviders = (group.contains("use") && group["use"].is_array() && !group["use"].empty()) ||
                               isTrue(group, "include-all-providers");
    if (!fromProviders || isTrue(group, "include-all") || isTrue(group, "include-all-proxies")) {
        return false;
    }
    if (group.contains("proxies") && !(group["proxies"].is_array() && group["proxies"].empty())) {
        return false;
    }
    return !group.contains("filter") || group["filter"].is_string();
}

void seedSelections(Json& configuration, const Json& running) {
    if (!configuration.contains("proxy-groups")) {
        configuration["proxy-groups"] = Json::array();
    }
    Json& groups = configuration["proxy-groups"];
    if (!groups.is_array()) {
        throw ReloadError(QStringLiteral("automatic reload needs a list of proxy groups"));
    }
    std::map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Json& group = groups[i];
        if (!group.is_object() || !group.contains("name") || !group["name"].is_string()) {
            throw ReloadError(QStringLiteral("automatic reload needs every proxy group to be named"));
        }
        byName.emplace(group["name"].get<std::string>(), i);
    }

    if (!running.is_object() || !running.contains("GLOBAL") || !running["GLOBAL"].is_object() ||
        running["GLOBAL"].value("type", Json()) != "Selector") {
        throw ReloadError(QStringLiteral("automatic reload needs a known GLOBAL selector"));
    }
    if (!byName.count("GLOBAL")) {
        const Json& all = running["GLOBAL"].contains("all") ? running["GLOBAL"]["all"] : Json::array();
        groups.push_back(Json{{"name", "GLOBAL"}, {"type", "select"}, {"proxies", all}});
        byName.emplace("GLOBAL", groups.size() - 1);
    }

    for (const auto& [name, value] : running.items()) {
        if (!value.is_object()) {
            throw ReloadError(QStringLiteral("automatic reload needs known proxy metadata"));
        }
        const Json type = value.value("type", Json());
        if (type == "URLTest" || type == "Fallback") {
            if (value.contains("fixed") && !(value["fixed"].is_string() && value["fixed"].get<std::string>().empty())) {
                throw ReloadError(QStringLiteral("automatic reload cannot seed the manual override of ") + q(name) +
                                  QStringLiteral("; keeping the running config"));
            }
            continue;
        }
        if (type != "Selector") {
            continue;
        }
        const Json now = value.value("now", Json());
        const Json all = value.value("all", Json());
        const auto found = byName.find(name);
        if (found != byName.end() && now.is_string() && !now.get<std::string>().empty() &&
            listHolds(all, now.get<std::string>())) {
            Json& group = groups[found->second];
            const std::string choice = now.get<std::string>();
            if (group.value("type", Json()) == "select") {
                if (group.contains("proxies") && listHolds(group["proxies"], choice)) {
                    group["empty-fallback"] = choice;
                    continue;
                }
                const auto exact = exactFilterFor(choice);
                if (exact && isProviderOnlyGroup(group)) {
                    const bool ownFilter = group.contains("filter") && group["filter"].is_string() &&
                                           !group["filter"].get<std::string>().empty();
                    group["filter"] = *exact + "`" + (ownFilter ? group["filter"].get<std::string>() : ".*");
                    continue;
                }
            }
        }
        throw ReloadError(QStringLiteral("automatic reload cannot seed ") + q(name) +
                          QStringLiteral(" from its fixed members; keeping the running config"));
    }
}

QCoro::Task<void> reloadPreservingRouting(MihomoRestClient& client, QString configuration) {
    Json config;
    try {
        config = Json::parse(configuration.toStdString());
    } catch (const std::exception&) {
        throw ReloadError(QStringLiteral("automatic reload needs a JSON object configuration"));
    }
    auto reloading = reloadPreservingRouting(client, std::move(config));
    co_await reloading;
}

QCoro::Task<void> reloadPreservingRouting(MihomoRestClient& client, Json config) {
    if (!config.is_object()) {
        throw ReloadError(QStringLiteral("automatic reload needs a JSON object configuration"));
    }
    reserveKeys(config, 2);
    std::exception_ptr failure;
    try {
        auto readingMode = client.routingMode();
        const RoutingMode mode = co_await readingMode;
        config["mode"] = routingModeName(mode).toStdString();
        if (config.contains("profile") && config["profile"].is_object() &&
            config["profile"].contains("store-selected") && config["profile"]["store-selected"].is_boolean() &&
            !config["profile"]["store-selected"].get<bool>()) {
            auto readingProxies = client.proxies();
            const Json running = co_await readingProxies;
            seedSelections(config, running);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A large mapping takes milliseconds to free as well.
        releaseOnWorker(std::move(config));
        std::rethrow_exception(failure);
    }
    // A large configuration takes milliseconds to write out: a worker writes the body (and frees
    // the mapping).
    auto write = [config = std::move(config)] { return MihomoRestClient::configLoadBody(config); };
    auto writing = runOnDocumentWorker(std::move(write));
    QByteArray body = co_await writing;
    auto loading = client.loadConfigBody(std::move(body));
    co_await loading;
}

} // namespace tarvel
