/*
 * Two doubles let a test exercise the base class code of MobileVpnEngine without a mobile host.
 * The channel double keeps a log of what was invoked and can be switched to failing. The engine
 * double overrides the engine operations with coroutines that finish at once and change nothing,
 * so its state moves only when the test assigns it.
 */
#pragma once

#include "platform/other_hosts/mobile_vpn_engine.h"

#include <QVariant>

#include <utility>
#include <vector>

namespace tarvel::test {

/// A method channel that records every call and answers true, or fails when told to.
class RecordingChannel final : public MethodChannel {
public:
    std::vector<std::pair<QString, QVariant>> calls;
    bool fail = false;
    [[nodiscard]] QString name() const override { return QStringLiteral("vpnapp/vpn"); }
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant argument) override {
        // Recorded before the failure check, so a call that fails still appears in the log, in
        // call order.
        calls.emplace_back(method, argument);
        if (fail) {
            // Thrown inside a coroutine, so the caller gets it when awaiting the task, not from
            // the call itself.
            throw PlatformChannelException(QStringLiteral("E"), QStringLiteral("gone"));
        }
        co_return QVariant(true);
    }
};

// The host supplies the engine proper; only the status matters here.
class TestMobileEngine final : public MobileVpnEngine {
public:
    using MobileVpnEngine::MobileVpnEngine;
    // Set by the test and returned by status(); connect() and disconnect() leave it alone, and
    // assigning it emits no stream event.
    EngineStatus current;
    QCoro::Task<void> connect(QString) override { co_return; }
    QCoro::Task<void> disconnect() override { co_return; }
    [[nodiscard]] EngineStatus status() const override { return current; }
    [[nodiscard]] Stream<EngineStatus> statusStream() const override { return {}; }
    [[nodiscard]] Stream<Traffic> trafficStream() const override { return {}; }
    [[nodiscard]] Stream<CoreLogEvent> logStream(CoreLogLevel) override { return Stream<CoreLogEvent>::empty(); }
    QCoro::Task<void> selectNode(QString, QString) override { co_return; }
    QCoro::Task<std::optional<ConnectionsSnapshot>> connections() override { co_return std::nullopt; }
    QCoro::Task<void> setRoutingMode(RoutingMode, bool) override { co_return; }
    QCoro::Task<std::optional<ProxyTopology>> proxies() override { co_return std::nullopt; }
    QCoro::Task<std::optional<std::int64_t>> testLatency(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<DelayMap>> testGroupLatency(QString) override { co_return std::nullopt; }
    QCoro::Task<void> dispose() override { co_return; }
};

} // namespace tarvel::test
