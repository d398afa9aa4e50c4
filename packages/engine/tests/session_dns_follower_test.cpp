#include "mihomo/reload_error.h"
#include "mihomo/session_dns_follower.h"
#include "dns_tunnel_values.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

using namespace tarvel;
using namespace tarvel::test;

namespace {


class ScriptedResolvers final : public SystemDnsResolvers {
public:
    QCoro::Task<QList<DnsResolver>> current() override {
        ++reads;
        if (fail) {
            throw std::runtime_error("scutil failed");
        }
        QList<DnsResolver> copy = answer;
        co_return copy;
    }
    QList<DnsResolver> answer;
    bool fail = false;
    int reads = 0;
};

struct Fixture {
    std::shared_ptr<ScriptedResolvers> host = std::make_shared<ScriptedResolvers>();
    QStringList log;
    SessionDnsFollower follower{[this](const QString& line) { log.append(line); }, host};

    // Ticks until a check runs (12 ticks from a fresh count) and answers what it found.
    std::optional<QStringList> check() {
        std::optional<QStringList> found;
        for (int i = 0; i < 12; ++i) {
            found = await(follower.onWatchTick());
        }
        return found;
    }
};

QCoro::Task<void> applyInto(QStringList list, QStringList* applied, std::exception_ptr failure) {
    applied->append(list.join(QLatin1Char(',')));
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return;
}

} // namespace

TEST(SessionDnsFollower, ResolvesTheSessionsNameservers) {
    Fixture f;
    f.host->answer = {udp("192.168.1.1:53"), udp("192.168.1.1"), udp("10.0.0.1:5353"), udp(":53")};
    EXPECT_EQ(await(f.follower.resolve()), (QStringList{"192.168.1.1", "10.0.0.1:5353"}));
    EXPECT_EQ(f.follower.upstream(), (QStringList{"192.168.1.1", "10.0.0.1:5353"}));
    EXPECT_TRUE(f.log.isEmpty());

    Fixture none;
    const QStringList publicChain = await(none.follower.resolve());
    EXPECT_EQ(publicChain.size(), 3);
    EXPECT_EQ(none.log, QStringList{"no OS resolvers found — using the public chain"});
}

TEST(SessionDnsFollower, ChecksOnEveryTwelfthTick) {
    Fixture f;
    f.host->answer = {udp("192.168.1.1:53")};
    await(f.follower.resolve());
    const int afterResolve = f.host->reads;
    for (int tick = 1; tick <= 24; ++tick) {
        await(f.follower.onWatchTick());
        const int expected = afterResolve + (tick >= 12 ? 1 : 0) + (tick >= 24 ? 1 : 0);
        EXPECT_EQ(f.host->reads, expected) << "tick " << tick;
    }
    await(f.follower.resolve()); // a new session counts from zero again
    for (int tick = 1; tick < 12; ++tick) {
        await(f.follower.onWatchTick());
    }
    EXPECT_EQ(f.host->reads, afterResolve + 3);
}

TEST(SessionDnsFollower, OnlyARealChangeCounts) {
    Fixture f;
    f.host->answer = {udp("192.168.1.1:53"), udp("1.1.1.1")};
    await(f.follower.resolve());

    const std::vector<std::pair<const char*, QList<DnsResolver>>> sameServers = {
        {"the same", {udp("192.168.1.1:53"), udp("1.1.1.1")}},
        {"another order", {udp("1.1.1.1"), udp("192.168.1.1")}},
        {"a :53 suffix", {udp("192.168.1.1"), udp("1.1.1.1:53")}},
        {"letter case and spaces", {udp(" 192.168.1.1 "), udp("1.1.1.1")}},
        {"nothing at all (remembered)", {}},
    };
    for (const auto& [what, answer] : sameServers) {
        f.host->answer = answer;
        EXPECT_EQ(f.check(), std::nullopt) << what;
    }
    f.host->fail = true;
    EXPECT_EQ(f.check(), std::nullopt);
    f.host->fail = false;
    EXPECT_TRUE(f.log.isEmpty());

    f.host->answer = {udp("10.0.0.1:53")};
    EXPECT_EQ(f.check(), QStringList{"10.0.0.1"});
    EXPECT_EQ(f.log, QStringList{"network changed: DNS upstream 192.168.1.1,1.1.1.1 -> 10.0.0.1"});
    EXPECT_EQ(f.follower.upstream(), (QStringList{"192.168.1.1", "1.1.1.1"})); // only an apply changes it

    EXPECT_EQ(SessionDnsFollower::upstreamForNetworkChange({"dns.example"}, {udp("DNS.Example:53")}), std::nullopt);
    EXPECT_EQ(SessionDnsFollower::upstreamForNetworkChange({"a"}, {}), std::nullopt);
    EXPECT_EQ(SessionDnsFollower::upstreamForNetworkChange({"a"}, {udp("a"), udp("b")}), (QStringList{"a", "b"}));
    EXPECT_EQ(SessionDnsFollower::upstreamForNetworkChange({"a", "b"}, {udp("a")}), QStringList{"a"});
}

TEST(SessionDnsFollower, FollowAppliesKeepsOrDrops) {
    Fixture f;
    f.host->answer = {udp("192.168.1.1:53")};
    await(f.follower.resolve());
    QStringList applied;
    auto tickFollow = [&](std::exception_ptr failure, bool current) {
        for (int i = 0; i < 12; ++i) {
            await(f.follower.follow([&, failure](QStringList list) { return applyInto(std::move(list), &applied, failure); },
                                    [current] { return current; }));
        }
    };

    // Not the current session any more: nothing is applied, and the next check sees the change again.
    f.host->answer = {udp("10.0.0.1")};
    tickFollow(nullptr, false);
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(f.follower.upstream(), QStringList{"192.168.1.1"});

    // A failing apply keeps the old upstream and says why.
    f.log.clear();
    tickFollow(std::make_exception_ptr(ReloadError(QStringLiteral(
                   "automatic reload cannot seed the manual override of Auto; keeping the running config"))),
               true);
    EXPECT_EQ(applied, QStringList{"10.0.0.1"});
    EXPECT_EQ(f.follower.upstream(), QStringList{"192.168.1.1"});
    ASSERT_EQ(f.log.size(), 2);
    EXPECT_EQ(f.log[1], "could not re-apply the DNS upstream (automatic reload cannot seed the manual override of "
                        "Auto; keeping the running config) — keeping 192.168.1.1");

    // A successful apply puts the new list in force.
    f.log.clear();
    tickFollow(nullptr, true);
    EXPECT_EQ(applied, (QStringList{"10.0.0.1", "10.0.0.1"}));
    EXPECT_EQ(f.follower.upstream(), QStringList{"10.0.0.1"});
    EXPECT_EQ(f.log.back(), "DNS upstream now 10.0.0.1 — the session followed the network");
    tickFollow(nullptr, true);
    EXPECT_EQ(applied.size(), 2); // no change, no apply
}
