/*
 * Checks that a host gets back its traffic block, system proxy and resolver in that order, and
 * that a failure in one step is logged without stopping the next. The fake block and the steps
 * write to one event list, which proves the order, while the log lines are collected separately.
 */
#include "data/host/release_host_state.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace tarvel;

namespace {

// Keeps a reference to the event list, so the list must outlive it.
class FakeBlock final : public ReleasableTrafficBlock {
public:
    FakeBlock(QStringList& events, bool blocked, bool fails) : m_events(events), m_blocked(blocked), m_fails(fails) {}

    bool trafficBlocked() const override { return m_blocked; }
    QCoro::Task<void> releaseTrafficBlock(QString reason) override {
        m_events.append("block: " + reason);
        // The attempt is already recorded here, and a failure leaves the block in place.
        if (m_fails) {
            throw std::runtime_error("pf refused");
        }
        m_blocked = false;
        co_return;
    }

private:
    QStringList& m_events;
    bool m_blocked;
    bool m_fails;
};

enum class Step { none, ok, fails };

// For none it returns an empty function, meaning there is nothing to hand back; it must be skipped
// without an event or a log line.
HostReleaseStep step(QStringList& events, const char* name, Step kind) {
    if (kind == Step::none) {
        return {};
    }
    return [&events, name, kind]() -> QCoro::Task<void> {
        events.append(name);
        if (kind == Step::fails) {
            throw std::runtime_error(std::string(name) + " helper gone");
        }
        co_return;
    };
}

} // namespace

TEST(ReleaseHostState, HandsBackBlockThenProxyThenResolver) {
    const QString lifted = "host state: the traffic block could not be lifted (pf refused)";
    const QString proxy = "host state: the system proxy could not be handed back (proxy helper gone)";
    const QString resolver = "host state: the system resolver could not be handed back (resolver helper gone)";
    struct Case {
        const char* name;
        std::optional<bool> blocked; // none: no block holder
        bool blockFails;
        Step proxy;
        Step resolver;
        QStringList events;
        QStringList logs;
    };
    // In the row where all steps fail, the events match those of a full success; only the three
    // log lines differ, each quoting its exception's text.
    const std::vector<Case> cases = {
        {"everything given", true, false, Step::ok, Step::ok, {"block: the app is quitting", "proxy", "resolver"}, {}},
        {"a block that reads not blocked is left alone", false, false, Step::ok, Step::ok, {"proxy", "resolver"}, {}},
        {"nothing to give back", std::nullopt, false, Step::none, Step::none, {}, {}},
        {"only the resolver", std::nullopt, false, Step::none, Step::ok, {"resolver"}, {}},
        {"every step fails and the next still runs", true, true, Step::fails, Step::fails,
         {"block: the app is quitting", "proxy", "resolver"}, {lifted, proxy, resolver}},
        {"a failed proxy step", true, false, Step::fails, Step::ok, {"block: the app is quitting", "proxy", "resolver"},
         {proxy}},
    };
    for (const auto& c : cases) {
        QStringList events;
        QStringList logs;
        std::optional<FakeBlock> block;
        // No value means no block holder, passed on as a null pointer; false means a holder that
        // is not blocking, which must not be asked to release.
        if (c.blocked) {
            block.emplace(events, *c.blocked, c.blockFails);
        }
        // The resolver step is passed before the proxy step, yet the proxy must run first, so
        // swapping these two arguments would break the expected order.
        test::await(releaseHostState(block ? &*block : nullptr, [&logs](const QString& line) { logs.append(line); },
                                     step(events, "resolver", c.resolver), step(events, "proxy", c.proxy),
                                     QStringLiteral("the app is quitting")));
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(logs, c.logs) << c.name;
    }
}
