#include "mihomo/runtime_config.h"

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

    for (const char* text : {"[1, 2]", "\"just text\"", "42", "true", "{\"a\": ", "{]"}) {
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

TEST(RuntimeConfigTest, KeptInboundsAreBoundToLoopback) {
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

} // namespace
} // namespace tarvel
