#include "mihomo/runtime_config.h"

#include "mihomo/fake_ip_dns.h"

#include "base/yaml_json.h"

#include "vpn_engine/engine_exception.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

const std::string kOwnKeys = R"("external-controller":"127.0.0.1:9188","secret":"s3cret")";

std::string build(const QString& text, std::optional<int> mixedPort = std::nullopt) {
    return buildRuntimeConfig(9188, QStringLiteral("s3cret"), text, mixedPort);
}

std::string localRulesJson() {
    std::string text;
    for (const auto& line : localNetworkDirectRules()) {
        text += "\"" + line.toStdString() + "\",";
    }
    return text;
}

TEST(RuntimeConfigTest, LocalNetworkRulesInOrder) {
    EXPECT_EQ(localNetworkDirectRules(),
              (QStringList{"IP-CIDR,127.0.0.0/8,DIRECT,no-resolve", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve",
                           "IP-CIDR,172.16.0.0/12,DIRECT,no-resolve", "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve",
                           "IP-CIDR,169.254.0.0/16,DIRECT,no-resolve", "IP-CIDR,224.0.0.0/4,DIRECT,no-resolve",
                           "IP-CIDR,255.255.255.255/32,DIRECT,no-resolve", "IP-CIDR6,::1/128,DIRECT,no-resolve",
                           "IP-CIDR6,fc00::/7,DIRECT,no-resolve", "IP-CIDR6,fe80::/10,DIRECT,no-resolve",
                           "IP-CIDR6,ff00::/8,DIRECT,no-resolve"}));
}

TEST(RuntimeConfigTest, RemovesControlKeysAndSetsOurOwn) {
    // Every key a subscription may not bring, with listener keys that stay unless a mixed port is set.
    const QString subscription = QStringLiteral(
        R"({"port":7890,"socks-port":7891,"redir-port":7892,"tproxy-port":7893,"mixed-port":7894,)"
        R"("external-controller":"0.0.0.0:9090","external-controller-tls":"0.0.0.0:9443","external-ui":"ui",)"
        R"("external-ui-name":"xd","external-ui-url":"https://ui.example/x.zip","secret":"theirs",)"
        R"("bind-address":"*","external-controller-unix":"/tmp/core.sock","external-controller-pipe":"\\\\.\\pipe\\core",)"
        R"("external-doh-server":"/dns-query","allow-lan":true,"mode":"rule","proxies":[{"name":"a","port":443}]})");
    EXPECT_EQ(build(subscription),
              R"({"port":7890,"socks-port":7891,"redir-port":7892,"tproxy-port":7893,"mixed-port":7894,)"
              R"("allow-lan":false,"mode":"rule","proxies":[{"name":"a","port":443}],)" +
                  kOwnKeys + "}");
    EXPECT_EQ(build(subscription, 7897),
              R"({"allow-lan":false,"mode":"rule","proxies":[{"name":"a","port":443}],"mixed-port":7897,)" + kOwnKeys +
                  "}");
}

TEST(RuntimeConfigTest, EmptyAndRejectedDocuments) {
    const std::string onlyOurs = "{" + kOwnKeys + R"(,"allow-lan":false})";
    EXPECT_EQ(build(QString()), onlyOurs);
    EXPECT_EQ(build(QStringLiteral("{}")), onlyOurs);
    EXPECT_EQ(build(QString(), 7897), R"({"mixed-port":7897,)" + kOwnKeys + R"(,"allow-lan":false})");

    EXPECT_EQ(build(QStringLiteral("  \n# nothing but a comment\n")), onlyOurs);
    EXPECT_EQ(build(QStringLiteral("~")), onlyOurs);

    for (const char* text : {"[1, 2]", "- a\n- b\n", "\"just text\"", "plain words", "42", "true", "{\"a\": ", "{]",
                             "key: [unclosed", "a: b: c", "a: 1\n  b: 2\n", "a: *nowhere"}) {
        try {
            (void)build(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted: " << text;
        } catch (const EngineException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("config_invalid")) << text;
            EXPECT_EQ(e.httpStatus(), std::nullopt) << text;
        }
    }
}

TEST(RuntimeConfigTest, LocalRulesGoInFrontOfAListOnly) {
    const std::string local = localRulesJson();
    const struct {
        const char* config;
        std::string expected;
    } cases[] = {
        {R"({"rules":["DOMAIN,a.example,PROXY","MATCH,PROXY"],"mode":"rule"})",
         R"({"rules":[)" + local + R"("DOMAIN,a.example,PROXY","MATCH,PROXY"],"mode":"rule",)" + kOwnKeys +
             R"(,"allow-lan":false})"},
        {R"({"rules":[]})", R"({"rules":[)" + local.substr(0, local.size() - 1) + "]," + kOwnKeys +
                                R"(,"allow-lan":false})"},
        {R"({"mode":"rule"})", R"({"mode":"rule",)" + kOwnKeys + R"(,"allow-lan":false})"},
        {R"({"rules":"MATCH,DIRECT"})", R"({"rules":"MATCH,DIRECT",)" + kOwnKeys + R"(,"allow-lan":false})"},
        {R"({"rules":null})", R"({"rules":null,)" + kOwnKeys + R"(,"allow-lan":false})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build(QString::fromUtf8(c.config)), c.expected) << c.config;
    }
}

TEST(RuntimeConfigTest, KeysTheRootCoreMustNotObeyAreConfined) {
    const struct {
        const char* name;
        const char* config;
        const char* expected; // the document without our three keys
    } cases[] = {
        {"listeners get a loopback listen, a tun listener and non-mappings are dropped",
         R"({"listeners":[{"name":"in","type":"mixed","port":1080,"listen":"0.0.0.0"},)"
         R"({"name":"t","type":"TUN","stack":"system"},{"name":"s","type":"socks","port":1081},"junk"]})",
         R"({"listeners":[{"name":"in","type":"mixed","port":1080,"listen":"127.0.0.1"},)"
         R"({"name":"s","type":"socks","port":1081,"listen":"127.0.0.1"}]})"},
        {"a listeners value that is not a list is dropped", R"({"listeners":{"type":"mixed"}})", R"({})"},
        {"tunnels in text and mapping form",
         R"({"tunnels":["tcp/udp,0.0.0.0:6553,114.114.114.114:53,proxy","tcp, :7777 ,a.example:80",)"
         R"({"network":["tcp"],"address":"[::]:7778","target":"b.example:80"},"tcp,nowhere,x:1",{"target":"x"},)"
         R"({"address":"0.0.0.0:0","target":"x"}]})",
         R"({"tunnels":["tcp/udp,127.0.0.1:6553,114.114.114.114:53,proxy","tcp,127.0.0.1:7777,a.example:80",)"
         R"({"network":["tcp"],"address":"127.0.0.1:7778","target":"b.example:80"}]})"},
        {"shadowsocks and vmess inbounds",
         R"({"ss-config":"ss://2022-blake3-aes-256-gcm:p@ss=@:23456","vmess-config":"vmess://1:uuid@0.0.0.0:12345"})",
         R"({"ss-config":"ss://2022-blake3-aes-256-gcm:p@ss=@127.0.0.1:23456","vmess-config":"vmess://1:uuid@127.0.0.1:12345"})"},
        {"inbounds that cannot be confined are dropped, empty ones stay",
         R"({"ss-config":"ss://nohost","vmess-config":"","tuic-server":{"enable":true,"token":["t"]}})",
         R"({"vmess-config":""})"},
        {"tuic server", R"({"tuic-server":{"enable":true,"listen":"0.0.0.0:10443","token":["t"]}})",
         R"({"tuic-server":{"enable":true,"listen":"127.0.0.1:10443","token":["t"]}})"},
        {"ntp may not set the machine's clock, the rest of it stays",
         R"({"ntp":{"enable":true,"write-to-system":true,"server":"time.apple.com","port":123,"interval":30}})",
         R"({"ntp":{"enable":true,"write-to-system":false,"server":"time.apple.com","port":123,"interval":30}})"},
        {"ntp without the key gets it off", R"({"ntp":{"enable":true,"server":"pool.ntp.org"}})",
         R"({"ntp":{"enable":true,"server":"pool.ntp.org","write-to-system":false}})"},
        {"null inbounds stay", R"({"listeners":null,"tunnels":null,"ss-config":null,"tuic-server":null})",
         R"({"listeners":null,"tunnels":null,"ss-config":null,"tuic-server":null})"},
    };
    for (const auto& c : cases) {
        Json got = Json::parse(build(QString::fromUtf8(c.config)));
        for (const char* ours : {"external-controller", "secret", "allow-lan"}) {
            got.erase(ours);
        }
        EXPECT_EQ(toJsonText(got), c.expected) << c.name;
    }
    // With a mixed port the listeners go entirely; tunnels are still confined.
    EXPECT_EQ(build(QStringLiteral(R"({"listeners":[{"type":"tun"}],"tunnels":["tcp,0.0.0.0:1,x:1"]})"), 7897),
              R"({"tunnels":["tcp,127.0.0.1:1,x:1"],"mixed-port":7897,)" + kOwnKeys + R"(,"allow-lan":false})");
}

TEST(RuntimeConfigTest, YamlSubscriptionKeepsItsTypes) {
    const QString subscription = QStringLiteral(R"(# a provider's document
mixed-port: "7891"
allow-lan: true
secret: theirs
external-controller: 0.0.0.0:9090
mode: rule
dns:
hosts:
  1: one
  router.lan: 192.168.1.1
common: &common
  type: ss
  cipher: aes-256-gcm
  udp: true
proxies:
  - &hk
    <<: *common
    name: hk-1
    server: hk.example
    port: 8388
    password: "0123"
  - <<: *hk
    name: hk-2
    port: "8389"
    udp: no
  - {name: jp-1, <<: *common, server: jp.example, port: 0x1F90, password: 1e3, plugin-opts: {mode: "true"}}
proxy-groups:
  - name: PROXY
    type: select
    proxies: [hk-1, hk-2, jp-1]
rules:
  - DOMAIN-SUFFIX,example.com,PROXY
  - MATCH,PROXY
)");
    const std::string local = localRulesJson();
    EXPECT_EQ(build(subscription),
              R"({"mixed-port":"7891","allow-lan":false,"mode":"rule","dns":null,)"
              R"("hosts":{"1":"one","router.lan":"192.168.1.1"},)"
              R"("common":{"type":"ss","cipher":"aes-256-gcm","udp":true},"proxies":[)"
              R"({"type":"ss","cipher":"aes-256-gcm","udp":true,"name":"hk-1","server":"hk.example","port":8388,"password":"0123"},)"
              R"({"type":"ss","cipher":"aes-256-gcm","udp":"no","name":"hk-2","server":"hk.example","port":"8389","password":"0123"},)"
              R"({"name":"jp-1","type":"ss","cipher":"aes-256-gcm","udp":true,"server":"jp.example","port":8080,"password":1000.0,)"
              R"("plugin-opts":{"mode":"true"}}],)"
              R"("proxy-groups":[{"name":"PROXY","type":"select","proxies":["hk-1","hk-2","jp-1"]}],)"
              R"("rules":[)" + local + R"("DOMAIN-SUFFIX,example.com,PROXY","MATCH,PROXY"],)" + kOwnKeys + "}");
}

TEST(RuntimeConfigTest, BareDnsKeyGetsTheFakeIpDefault) {
    // "dns:" with nothing under it reads as null; it must end with the listener on loopback.
    Json config = Json::parse(build(QStringLiteral("dns:\nproxies: []\n")));
    const Json fallback = fakeIpDnsBlock({QStringLiteral("10.0.0.1")}, QStringLiteral("127.0.0.1:53"));
    QStringList lines;
    applyDefaultDns(config, fallback, [&](const QString& line) { lines.append(line); });
    EXPECT_EQ(config["dns"], fallback);
    EXPECT_EQ(config["dns"]["listen"], "127.0.0.1:53");
    EXPECT_TRUE(lines.isEmpty());
}

TEST(RuntimeConfigTest, ExplodingDocumentsAreRefused) {
    // Nine levels of ten aliases each would expand to a billion nodes.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char level = 'b'; level <= 'i'; ++level) {
        bomb += std::string(1, level) + ": &" + level + " [";
        for (int i = 0; i < 10; ++i) {
            bomb += std::string(i ? ", *" : "*") + static_cast<char>(level - 1);
        }
        bomb += "]\n";
    }
    std::string deepBlock;
    for (int i = 0; i < 400; ++i) {
        deepBlock += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
    }
    const std::string deepJson = std::string(200'000, '[') + std::string(200'000, ']');
    const std::string deepFlow = "rules: " + std::string(100'000, '[') + std::string(100'000, ']');
    for (const auto& [name, text] : {std::pair{"alias bomb", bomb}, std::pair{"deep block nesting", deepBlock},
                                     std::pair{"deep JSON", deepJson}, std::pair{"deep flow nesting", deepFlow}}) {
        try {
            (void)build(QString::fromStdString(text));
            ADD_FAILURE() << "accepted " << name;
        } catch (const EngineException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("config_invalid")) << name;
        }
    }
}

TEST(RuntimeConfigTest, LargeGenuineSubscriptionPasses) {
    // About 4 MiB: many servers sharing settings through anchors and merge keys, groups listing
    // them all, and a long rule list.
    std::string yaml = "mixed-port: 7890\nmode: rule\nbase: &base {type: vmess, cipher: auto, udp: true, alterId: 0}\n"
                       "proxies:\n";
    std::string names;
    int count = 0;
    while (yaml.size() < 3'000'000) {
        const std::string name = "node-" + std::to_string(count++);
        yaml += "  - <<: *base\n    name: " + name + "\n    server: " + name +
                ".servers.example.net\n    port: 443\n    uuid: \"0c1e7a3c-5bd4-4b7b-9f52-" +
                std::to_string(100000000000 + count) + "\"\n    ws-opts: {path: /ws, headers: {Host: cdn.example.net}}\n";
        names += (names.empty() ? "" : ", ") + name;
    }
    yaml += "proxy-groups:\n  - {name: PROXY, type: select, proxies: [" + names + "]}\n  - {name: AUTO, type: url-test, "
            "url: http://www.gstatic.com/generate_204, interval: 300, proxies: [" + names + "]}\nrules:\n";
    int rules = 0;
    while (yaml.size() < 4 * 1024 * 1024 - 64) {
        yaml += "  - DOMAIN-SUFFIX,site-" + std::to_string(rules++) + ".example.org,PROXY\n";
    }
    yaml += "  - MATCH,PROXY\n";
    ASSERT_GE(yaml.size(), 4u * 1024 * 1024 - 64);

    // Checked on the text: reading 4 MiB back under the sanitizers would double the test's time.
    const std::string built = build(QString::fromStdString(yaml));
    auto occurrences = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = built.find(needle); at != std::string::npos; at = built.find(needle, at + needle.size())) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(occurrences(R"({"type":"vmess","cipher":"auto","udp":true,"alterId":0,"name":"node-)"),
              static_cast<std::size_t>(count));
    EXPECT_EQ(occurrences("\"node-" + std::to_string(count - 1) + "\""), 3u);
    EXPECT_EQ(occurrences(".example.org,PROXY\""), static_cast<std::size_t>(rules));
    EXPECT_EQ(occurrences(",DIRECT,no-resolve\""), 11u);
    EXPECT_NE(built.find(R"("MATCH,PROXY"],"external-controller":"127.0.0.1:9188","secret":"s3cret","allow-lan":false})"), std::string::npos);
}

} // namespace
} // namespace tarvel
