#pragma once

#include <string>

namespace tarvel::sample {

/// The size of a generated subscription.
struct SubscriptionShape {
    int proxies = 9000;
    int groups = 30;
    int rules = 40000;
    /// Every group after the first reuses the first group's proxy list through an alias.
    bool sharedGroupLists = false;
};

/// A subscription document the way providers write them: a few settings, proxies in flow and
/// block style (some merging shared TLS settings through an anchor), groups listing them, and a
/// long rule list. With the default shape it is about 4 MiB.
inline std::string sampleSubscription(const SubscriptionShape& shape = {}) {
    static const char* const regions[][2] = {
        {"\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0", "HK"}, {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", "JP"},
        {"\xF0\x9F\x87\xB8\xF0\x9F\x87\xAC", "SG"}, {"\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", "US"},
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "DE"}, {"\xF0\x9F\x87\xB3\xF0\x9F\x87\xB1", "NL"},
    };
    static const char* const ruleKinds[] = {"DOMAIN-SUFFIX", "DOMAIN", "DOMAIN-KEYWORD", "IP-CIDR"};
    auto number = [](int n) {
        std::string s = std::to_string(n);
        return std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
    };
    auto name = [&](int i) {
        const auto& region = regions[i % 6];
        return std::string(region[0]) + " " + region[1] + " " + number(i);
    };
    auto groupName = [](int g) { return "Group " + std::to_string(g); };

    std::string out;
    out.reserve(4u << 20);
    out += "# generated subscription\n"
           "mixed-port: 7890\n"
           "allow-lan: false\n"
           "mode: rule\n"
           "log-level: info\n"
           "ipv6: true\n"
           "external-controller: '127.0.0.1:9090'\n"
           "tls-defaults: &tls\n"
           "  tls: true\n"
           "  skip-cert-verify: false\n"
           "  client-fingerprint: chrome\n"
           "  alpn: [h2, http/1.1]\n"
           "dns:\n"
           "  enable: true\n"
           "  enhanced-mode: fake-ip\n"
           "  fake-ip-range: 198.18.0.1/16\n"
           "  nameserver:\n"
           "    - https://dns.example.org/dns-query\n"
           "    - tls://1.1.1.1:853\n"
           "  fallback: [8.8.8.8, 1.0.0.1]\n"
           "proxies:\n";
    for (int i = 0; i < shape.proxies; ++i) {
        const std::string n = number(i);
        const std::string host = "node" + n + ".example.net";
        switch (i % 3) {
        case 0:
            out += "  - {name: \"" + name(i) + "\", type: ss, server: " + host + ", port: " +
                   std::to_string(20000 + i % 40000) + ", cipher: aes-256-gcm, password: \"pw-" + n +
                   "-6f1c2a\", udp: true}\n";
            break;
        case 1:
            out += "  - name: \"" + name(i) + "\"\n"
                   "    type: vmess\n"
                   "    server: " + host + "\n"
                   "    port: 443\n"
                   "    uuid: 3f0a" + n + "-8b1e-4c2d-9e3f-0a1b2c3d" + n + "\n"
                   "    alterId: 0\n"
                   "    cipher: auto\n"
                   "    tls: true\n"
                   "    network: ws\n"
                   "    ws-opts:\n"
                   "      path: /ws/" + n + "\n"
                   "      headers:\n"
                   "        Host: cdn" + n + ".example.com\n";
            break;
        default:
            out += "  - name: \"" + name(i) + "\"\n"
                   "    <<: *tls\n"
                   "    type: trojan\n"
                   "    server: " + host + "\n"
                   "    port: 8443\n"
                   "    password: 'tr-" + n + "-b7d9'\n"
                   "    sni: " + host + "\n"
                   "    udp: true\n";
            break;
        }
    }
    out += "proxy-groups:\n";
    for (int g = 0; g < shape.groups; ++g) {
        static const char* const kinds[] = {"select", "url-test", "fallback", "load-balance"};
        const char* kind = kinds[g % 4];
        out += "  - name: " + groupName(g) + "\n    type: " + kind + "\n";
        if (g % 4 != 0) {
            out += "    url: http://www.gstatic.com/generate_204\n    interval: 300\n    tolerance: 50\n";
        }
        if (shape.sharedGroupLists && g > 0) {
            out += "    proxies: *all\n";
            continue;
        }
        out += shape.sharedGroupLists ? "    proxies: &all\n" : "    proxies:\n";
        if (g == 0 && !shape.sharedGroupLists) {
            for (int other = 1; other < shape.groups; ++other) {
                out += "      - " + groupName(other) + "\n";
            }
            out += "      - DIRECT\n";
        }
        // The first groups list every proxy, the others a slice each.
        const bool all = g < 2 || shape.sharedGroupLists;
        const int slice = shape.groups > 0 ? shape.proxies / shape.groups : 0;
        const int from = all ? 0 : g * slice;
        const int to = all ? shape.proxies : from + slice;
        for (int i = from; i < to; ++i) {
            out += "      - \"" + name(i) + "\"\n";
        }
    }
    out += "rules:\n";
    for (int r = 0; r < shape.rules; ++r) {
        const char* kind = ruleKinds[r % 4];
        const std::string target = r % 5 == 0 ? "DIRECT" : groupName(r % (shape.groups > 0 ? shape.groups : 1));
        if (r % 4 == 3) {
            out += "  - " + std::string(kind) + ",10." + std::to_string(r / 65536 % 256) + "." +
                   std::to_string(r / 256 % 256) + "." + std::to_string(r % 256) + "/32," + target + ",no-resolve\n";
        } else {
            out += "  - " + std::string(kind) + ",site" + std::to_string(r) + ".example.com," + target + "\n";
        }
    }
    out += "  - MATCH,Group 0\n";
    return out;
}

} // namespace tarvel::sample
