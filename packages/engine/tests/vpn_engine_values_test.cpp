/*
 * Checks the engine's value types by building them in memory and comparing their text forms, name
 * lookups and derived getters with fixed literals; no engine is started and the tests share no
 * state. Most tests walk a table of inputs and expected results, so a new case is a new row. The
 * expected strings are written out instead of being taken from the code under test, so a changed
 * spelling shows up as a failure here.
 */
#include "test_support/async.h"
#include "vpn_engine/connection_info.h"
#include "vpn_engine/core_log_event.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_exception.h"
#include "vpn_engine/engine_rest_exception.h"
#include "vpn_engine/engine_status.h"
#include "vpn_engine/proxy_group_kind.h"
#include "vpn_engine/proxy_node.h"
#include "vpn_engine/proxy_topology.h"
#include "vpn_engine/routing_mode.h"
#include "vpn_engine/traffic.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tarvel;

// Absent optionals are shown in different ways: EngineStatus and the exceptions leave the part
// out, while Traffic prints the word null. A Traffic total of 0 is still a value, so {-1,
// 5'000'000'000, 0, nullopt} gives upTotal:0 but downTotal:null. The 5'000'000'000 row needs
// counters wider than 32 bits, and -1 is printed unclamped. EngineRestException prints under the
// base name EngineException, so the text alone does not tell the two apart.
TEST(EngineValues, TextForms) {
    struct Case {
        QString actual;
        QString expected;
    };
    const std::vector<Case> cases = {
        {EngineStatus{EngineState::connected, std::nullopt}.toString(), "EngineStatus(EngineState.connected)"},
        {EngineStatus{}.toString(), "EngineStatus(EngineState.disconnected)"},
        {EngineStatus{EngineState::error, QString(EngineErrorCode::tunnelDropped)}.toString(),
         "EngineStatus(EngineState.error, tunnel_dropped)"},
        {Traffic{1, 2, 3, 4}.toString(), "Traffic(up:1, down:2, upTotal:3, downTotal:4)"},
        {Traffic{10, 0, std::nullopt, std::nullopt}.toString(), "Traffic(up:10, down:0, upTotal:null, downTotal:null)"},
        {Traffic{-1, 5'000'000'000, 0, std::nullopt}.toString(),
         "Traffic(up:-1, down:5000000000, upTotal:0, downTotal:null)"},
        {CoreLogEvent{CoreLogLevel::warning, "dial tcp: timeout, retrying"}.toString(),
         "CoreLogEvent(CoreLogLevel.warning, dial tcp: timeout, retrying)"},
        {CoreLogEvent{CoreLogLevel::debug, ""}.toString(), "CoreLogEvent(CoreLogLevel.debug, )"},
        {EngineException(EngineErrorCode::controllerUnreachable).toString(), "EngineException(controller_unreachable)"},
        {EngineException(EngineErrorCode::configInvalid, 401).toString(), "EngineException(config_invalid, http:401)"},
        {EngineRestException(EngineErrorCode::configInvalid, 400).toString(),
         "EngineException(config_invalid, http:400)"},
        {QString::fromUtf8(EngineException("core_not_found", 404).what()), "EngineException(core_not_found, http:404)"},
    };
    // EXPECT_EQ does not stop the test, so one run reports each row that differs.
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

// Each text is the type name, a dot and the enumerator as spelled in C++, which is why urlTest and
// loadBalance keep their inner capital.
TEST(EngineValues, EnumerationTextsAndNames) {
    struct Case {
        QString actual;
        QString expected;
    };
    const std::vector<Case> cases = {
        {toString(EngineState::disconnected), "EngineState.disconnected"},
        {toString(EngineState::connecting), "EngineState.connecting"},
        {toString(EngineState::connected), "EngineState.connected"},
        {toString(EngineState::error), "EngineState.error"},
        {toString(RoutingMode::rule), "RoutingMode.rule"},
        {toString(RoutingMode::global), "RoutingMode.global"},
        {toString(RoutingMode::direct), "RoutingMode.direct"},
        {toString(CoreLogLevel::debug), "CoreLogLevel.debug"},
        {toString(CoreLogLevel::info), "CoreLogLevel.info"},
        {toString(CoreLogLevel::warning), "CoreLogLevel.warning"},
        {toString(CoreLogLevel::error), "CoreLogLevel.error"},
        {toString(ProxyGroupKind::selector), "ProxyGroupKind.selector"},
        {toString(ProxyGroupKind::urlTest), "ProxyGroupKind.urlTest"},
        {toString(ProxyGroupKind::fallback), "ProxyGroupKind.fallback"},
        {toString(ProxyGroupKind::loadBalance), "ProxyGroupKind.loadBalance"},
        {toString(ProxyGroupKind::relay), "ProxyGroupKind.relay"},
        {toString(ProxyGroupKind::other), "ProxyGroupKind.other"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(EngineValues, PersistedNamesReadBackOnlyByExactName) {
    // Writing a name and reading it back must give the same value. The lookup result is an
    // optional, so an unrecognised name compares unequal to the mode and fails here.
    for (auto mode : {RoutingMode::rule, RoutingMode::global, RoutingMode::direct}) {
        EXPECT_EQ(routingModeFromName(routingModeName(mode)), mode);
    }
    for (auto level : {CoreLogLevel::debug, CoreLogLevel::info, CoreLogLevel::warning, CoreLogLevel::error}) {
        EXPECT_EQ(coreLogLevelFromName(coreLogLevelName(level)), level);
    }
    // Near misses must give nullopt and not a default mode: wrong case, a leading space, empty
    // text and an unknown word. The text is streamed into the failure message to show which input
    // was accepted.
    for (const char* text : {"Rule", "GLOBAL", " direct", "", "script"}) {
        EXPECT_EQ(routingModeFromName(text), std::nullopt) << text;
    }
    // A shortened form is not accepted as an alias: "warn" does not read as warning.
    EXPECT_EQ(coreLogLevelFromName("warn"), std::nullopt);
    EXPECT_EQ(coreLogLevelFromName("Info"), std::nullopt);
}

// Matching has no trimming or case folding, so "URLTest" maps to urlTest while "UrlTest" and
// "Selector " fall to other. Unlike the name lookups above, this one has no failure result:
// unknown, empty and absent types all become other.
TEST(EngineValues, GroupKindFromCoreTypeIsExactAndCaseSensitive) {
    struct Case {
        std::optional<QString> type;
        ProxyGroupKind expected;
    };
    const std::vector<Case> cases = {
        {"Selector", ProxyGroupKind::selector},
        {"URLTest", ProxyGroupKind::urlTest},
        {"Fallback", ProxyGroupKind::fallback},
        {"LoadBalance", ProxyGroupKind::loadBalance},
        {"Relay", ProxyGroupKind::relay},
        {"selector", ProxyGroupKind::other},
        {"UrlTest", ProxyGroupKind::other},
        {"Selector ", ProxyGroupKind::other},
        {"Shadowsocks", ProxyGroupKind::other},
        {"Direct", ProxyGroupKind::other},
        {"", ProxyGroupKind::other},
        {std::nullopt, ProxyGroupKind::other},
    };
    for (const auto& c : cases) {
        // The placeholder keeps an absent type distinguishable from an empty string in the failure
        // message.
        EXPECT_EQ(proxyGroupKindFromCoreType(c.type), c.expected) << c.type.value_or("<none>").toStdString();
    }
}

// Callers compare these strings, so renaming a constant is harmless to them but changing its text
// is not.
TEST(EngineValues, FailureCodesAreTheTextsCallersMatchOn) {
    const std::vector<std::pair<QLatin1StringView, const char*>> codes = {
        {EngineErrorCode::configInvalid, "config_invalid"},
        {EngineErrorCode::configNoProxy, "config_no_proxy"},
        {EngineErrorCode::controllerUnreachable, "controller_unreachable"},
        {EngineErrorCode::coreIntegrityFailed, "core_integrity_failed"},
        {EngineErrorCode::coreNotFound, "core_not_found"},
        {EngineErrorCode::coreStartFailed, "core_start_failed"},
        {EngineErrorCode::dnsCaptureFailed, "dns_capture_failed"},
        {EngineErrorCode::serviceUnavailable, "service_unavailable"},
        {EngineErrorCode::tunnelDropped, "tunnel_dropped"},
        {EngineErrorCode::tunPrivilegeDenied, "tun_privilege_denied"},
    };
    for (const auto& [code, text] : codes) {
        EXPECT_EQ(QString(code), QString::fromLatin1(text));
    }
}

// One handler for EngineException must also receive REST failures, and one for std::exception must
// receive engine failures.
TEST(EngineValues, RestFailuresAreCaughtAsEngineFailures) {
    try {
        throw EngineRestException(EngineErrorCode::controllerUnreachable);
    } catch (const EngineException& e) {
        // Catching by reference keeps the thrown object's dynamic type, which the cast below
        // relies on; catching by value would slice it to the base. With no status given,
        // httpStatus() is nullopt and not 0.
        EXPECT_EQ(e.code(), EngineErrorCode::controllerUnreachable);
        EXPECT_EQ(e.httpStatus(), std::nullopt);
        EXPECT_NE(dynamic_cast<const EngineRestException*>(&e), nullptr);
    }
    try {
        throw EngineException(EngineErrorCode::dnsCaptureFailed);
    } catch (const std::exception& e) {
        // what() returns a C string, so the contents are compared and not the pointers.
        EXPECT_STREQ(e.what(), "EngineException(dns_capture_failed)");
    }
}

TEST(EngineValues, DerivedGettersAndHistoryRule) {
    ConnectionInfo noChain;
    // With no chain, node() gives an empty string. Qt treats null and empty QStrings as equal, so
    // this check accepts either.
    EXPECT_EQ(noChain.node(), QString());
    EXPECT_EQ(noChain.start, Timestamp::epoch());
    ConnectionInfo chained;
    // The first entry of the chain is the node, so "Tokyo 1" is returned and not the last entry,
    // "Proxy".
    chained.chains = QStringList{"Tokyo 1", "Auto", "Proxy"};
    EXPECT_EQ(chained.node(), "Tokyo 1");

    const auto at = Timestamp::fromMicros(1'700'000'000'123'456);
    struct Case {
        std::optional<std::int64_t> delay;
        std::optional<Timestamp> at;
        std::optional<std::int64_t> lastDelay;
        std::optional<Timestamp> lastDelayAt;
    };
    const std::vector<Case> cases = {
        {0, at, std::nullopt, at},                                // the last test failed: no delay, its time is kept
        {-1, at, std::nullopt, at},                               // not above 0
        {1, at, 1, at},                                           // the smallest real delay
        {240, at, 240, at},                                       //
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, // no history
    };
    for (const auto& c : cases) {
        // Only a delay above 0 is kept, while the time passes through regardless. So {0, at}
        // yields no delay but still records when the test ran, which differs from a node with no
        // history, where both are nullopt.
        auto node = ProxyNode::fromLastHistoryEntry("Vmess", c.delay, c.at);
        EXPECT_EQ(node.type, "Vmess");
        EXPECT_EQ(node.lastDelay, c.lastDelay);
        EXPECT_EQ(node.lastDelayAt, c.lastDelayAt);
    }

    // Emptiness depends on groups alone: two nodes leave the topology empty, and adding one group
    // ends that.
    ProxyTopology topology;
    EXPECT_TRUE(topology.isEmpty());
    topology.nodes.emplace("DIRECT", ProxyNode{"Direct", std::nullopt, std::nullopt});
    topology.nodes.emplace("Tokyo 1", ProxyNode{"Trojan", 80, at});
    EXPECT_TRUE(topology.isEmpty()); // nodes without groups
    topology.groups.append(ProxyGroup{"Proxy", ProxyGroupKind::selector, "Tokyo 1", {"Tokyo 1", "DIRECT"}});
    EXPECT_FALSE(topology.isEmpty());
}
