#include "subscription/subscription_format_error.h"
#include "subscription/subscription_life.h"
#include "subscription/subscription_profile.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

SubscriptionProfile fullProfile() {
    SubscriptionProfile p;
    p.id = QStringLiteral("1700000000123456");
    p.name = QStringLiteral("Домашняя ✓");
    p.url = QStringLiteral("https://sub.example.com/s/abc?token=1");
    p.kind = SubscriptionKind::managed;
    p.homeRegion = QStringLiteral("RU");
    p.userinfo = SubscriptionUserinfo{10, 20, 100, Timestamp::fromMillis(1'800'000'000'000)};
    p.rawYaml = QStringLiteral("proxies:\n  - {name: a, type: ss}\n");
    // Microseconds are dropped on the way out: the stored form keeps whole milliseconds.
    p.updatedAt = Timestamp::fromMicros(1'700'000'000'123'999);
    p.updateIntervalHours = 12;
    p.updateIntervalManual = true;
    p.lastRefreshError = QStringLiteral("sub_expired");
    p.providerPageUrl = QStringLiteral("https://example.com/account");
    p.boundDevice = QStringLiteral("MacBook");
    p.boundDeviceNo = 2;
    p.devices = SubscriptionDevices{3, 5};
    return p;
}

SubscriptionProfile bareProfile() {
    SubscriptionProfile p;
    p.id = QStringLiteral("1");
    p.name = QStringLiteral("n");
    p.url = QStringLiteral("https://h");
    p.kind = SubscriptionKind::generic;
    p.rawYaml = QStringLiteral("rules: []");
    return p;
}

} // namespace

TEST(SubscriptionProfileJson, WritesAllFifteenKeysInOrderWithMilliseconds) {
    const std::string text = fullProfile().toJson().dump();
    EXPECT_EQ(text,
              R"({"id":"1700000000123456","name":"Домашняя ✓","url":"https://sub.example.com/s/abc?token=1",)"
              R"("kind":"managed","homeRegion":"RU","userinfo":{"upload":10,"download":20,"total":100,)"
              R"("expire":1800000000000},"rawYaml":"proxies:\n  - {name: a, type: ss}\n",)"
              R"("updatedAt":1700000000123,"updateIntervalHours":12,"updateIntervalManual":true,)"
              R"("lastRefreshError":"sub_expired","providerPageUrl":"https://example.com/account",)"
              R"("boundDevice":"MacBook","boundDeviceNo":2,"devices":{"used":3,"total":5}})");
}

TEST(SubscriptionProfileJson, WritesNoneAsNull) {
    auto p = bareProfile();
    p.userinfo = SubscriptionUserinfo{};
    p.devices = SubscriptionDevices{0, std::nullopt};
    EXPECT_EQ(p.toJson().dump(),
              R"({"id":"1","name":"n","url":"https://h","kind":"generic","homeRegion":null,)"
              R"("userinfo":{"upload":null,"download":null,"total":null,"expire":null},"rawYaml":"rules: []",)"
              R"("updatedAt":null,"updateIntervalHours":null,"updateIntervalManual":false,)"
              R"("lastRefreshError":null,"providerPageUrl":null,"boundDevice":null,"boundDeviceNo":null,)"
              R"("devices":{"used":0,"total":null}})");
}

TEST(SubscriptionProfileJson, RoundTripKeepsEveryField) {
    auto full = fullProfile();
    full.updatedAt = Timestamp::fromMillis(1'700'000'000'123);
    EXPECT_EQ(SubscriptionProfile::fromJson(full.toJson()), full);
    EXPECT_EQ(SubscriptionProfile::fromJson(Json::parse(full.toJson().dump())), full);

    auto bare = bareProfile();
    EXPECT_EQ(SubscriptionProfile::fromJson(bare.toJson()), bare);
    // Negative instants (before 1970) round down to whole milliseconds too.
    bare.updatedAt = Timestamp::fromMicros(-1500);
    EXPECT_EQ(bare.toJson()["updatedAt"], -2);
}

TEST(SubscriptionProfileJson, OptionalKeysMayBeAbsentOrNull) {
    const auto minimal = Json::parse(R"({"id":"1","name":"n","url":"u","kind":"generic","rawYaml":""})");
    const auto p = SubscriptionProfile::fromJson(minimal);
    EXPECT_FALSE(p.updateIntervalManual);
    EXPECT_FALSE(p.userinfo);
    EXPECT_FALSE(p.updatedAt);
    EXPECT_FALSE(p.devices);

    auto withNulls = minimal;
    withNulls["updateIntervalManual"] = nullptr;
    withNulls["userinfo"] = nullptr;
    withNulls["boundDeviceNo"] = nullptr;
    EXPECT_FALSE(SubscriptionProfile::fromJson(withNulls).updateIntervalManual);

    withNulls["userinfo"] = Json::object();
    EXPECT_EQ(SubscriptionProfile::fromJson(withNulls).userinfo, SubscriptionUserinfo{});
}

TEST(SubscriptionProfileJson, StrictReadingRejectsWrongTypes) {
    struct Case {
        const char* what;
        std::function<void(Json&)> spoil;
    };
    const std::vector<Case> cases = {
        {"missing id", [](Json& j) { j.erase("id"); }},
        {"numeric name", [](Json& j) { j["name"] = 5; }},
        {"null url", [](Json& j) { j["url"] = nullptr; }},
        {"missing rawYaml", [](Json& j) { j.erase("rawYaml"); }},
        {"kind in other case", [](Json& j) { j["kind"] = "Managed"; }},
        {"unknown kind", [](Json& j) { j["kind"] = "other"; }},
        {"numeric kind", [](Json& j) { j["kind"] = 0; }},
        {"numeric homeRegion", [](Json& j) { j["homeRegion"] = 7; }},
        {"updatedAt as text", [](Json& j) { j["updatedAt"] = "1700000000000"; }},
        {"fractional updatedAt", [](Json& j) { j["updatedAt"] = 1.5; }},
        {"updatedAt out of range", [](Json& j) { j["updatedAt"] = std::numeric_limits<std::int64_t>::max(); }},
        {"interval as text", [](Json& j) { j["updateIntervalHours"] = "24"; }},
        {"interval past 64 bits", [](Json& j) { j["updateIntervalHours"] = 18446744073709551615ULL; }},
        {"manual flag as text", [](Json& j) { j["updateIntervalManual"] = "true"; }},
        {"boundDeviceNo as float", [](Json& j) { j["boundDeviceNo"] = 1.0; }},
        {"lastRefreshError as list", [](Json& j) { j["lastRefreshError"] = Json::array(); }},
        {"userinfo as list", [](Json& j) { j["userinfo"] = Json::array(); }},
        {"userinfo upload as text", [](Json& j) { j["userinfo"] = {{"upload", "1"}}; }},
        {"userinfo expire as float", [](Json& j) { j["userinfo"] = {{"expire", 2.5}}; }},
    };
    for (const auto& c : cases) {
        Json json = fullProfile().toJson();
        c.spoil(json);
        EXPECT_THROW((void)SubscriptionProfile::fromJson(json), SubscriptionFormatError) << c.what;
    }
    EXPECT_THROW((void)SubscriptionProfile::fromJson(Json::array()), SubscriptionFormatError);
}

TEST(SubscriptionProfileJson, DevicesAreReadLeniently) {
    struct Case {
        Json devices;
        std::optional<SubscriptionDevices> expected;
    };
    const std::vector<Case> cases = {
        {5, std::nullopt},
        {"3", std::nullopt},
        {Json::object(), std::nullopt},
        {{{"used", "2"}}, std::nullopt},
        {{{"used", 2.5}}, std::nullopt},
        {{{"used", 2}, {"total", "x"}}, SubscriptionDevices{2, std::nullopt}},
        {{{"used", 2}, {"total", 4}}, SubscriptionDevices{2, 4}},
    };
    for (const auto& c : cases) {
        Json json = bareProfile().toJson();
        json["devices"] = c.devices;
        EXPECT_EQ(SubscriptionProfile::fromJson(json).devices, c.expected) << c.devices.dump();
    }
}

TEST(SubscriptionProfile, EditedAndCopyWith) {
    const auto p = fullProfile();
    auto e = p.edited(QStringLiteral("Work"), std::nullopt, false);
    EXPECT_EQ(e.name, QStringLiteral("Work"));
    EXPECT_EQ(e.id, p.id);
    EXPECT_FALSE(e.updateIntervalHours);
    EXPECT_EQ(e.url, p.url);
    EXPECT_EQ(p.edited(p.name, 6, true, QStringLiteral("9")).id, QStringLiteral("9"));

    // Error and bound device are replaced even by none; page and slots only by a value.
    auto failed = p.copyWith(QStringLiteral("sub_fetch_failed"), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(failed.lastRefreshError, QStringLiteral("sub_fetch_failed"));
    EXPECT_FALSE(failed.boundDevice);
    EXPECT_FALSE(failed.boundDeviceNo);
    EXPECT_EQ(failed.providerPageUrl, p.providerPageUrl);
    EXPECT_EQ(failed.devices, p.devices);
    EXPECT_EQ(failed.rawYaml, p.rawYaml);

    auto refused = p.copyWith(QStringLiteral("sub_device_limit"), QStringLiteral("https://other"),
                              QStringLiteral("iPhone"), 4, SubscriptionDevices{5, 5});
    EXPECT_EQ(refused.providerPageUrl, QStringLiteral("https://other"));
    EXPECT_EQ(refused.boundDevice, QStringLiteral("iPhone"));
    EXPECT_EQ(refused.boundDeviceNo, 4);
    EXPECT_EQ(refused.devices, (SubscriptionDevices{5, 5}));
}

TEST(SubscriptionLifeTest, ClassifiesQuotaAndExpiry) {
    const Timestamp now = Timestamp::fromSeconds(1'700'000'000);
    const Duration day = std::chrono::hours(24);
    const auto in = [&](Duration d) { return now.plusMicros(d.count()); };
    struct Case {
        const char* what;
        std::optional<SubscriptionUserinfo> info;
        std::optional<Duration> warn;
        SubscriptionLife expected;
    };
    const std::vector<Case> cases = {
        {"no userinfo", std::nullopt, std::nullopt, SubscriptionLife::unknown},
        {"expire equal to now, quota left", SubscriptionUserinfo{1, 1, 100, now}, std::nullopt,
         SubscriptionLife::expired},
        {"expired in the past", SubscriptionUserinfo{{}, {}, {}, in(-day)}, std::nullopt, SubscriptionLife::expired},
        {"6 + 4 of 10", SubscriptionUserinfo{6, 4, 10, std::nullopt}, std::nullopt, SubscriptionLife::exhausted},
        {"used up with expiry ahead", SubscriptionUserinfo{6, 5, 10, in(day * 9)}, day * 3,
         SubscriptionLife::exhausted},
        {"total 0 with figures", SubscriptionUserinfo{1, 1, 0, std::nullopt}, std::nullopt, SubscriptionLife::unknown},
        {"quota not used up", SubscriptionUserinfo{1, 2, 10, std::nullopt}, std::nullopt, SubscriptionLife::active},
        {"upload without download", SubscriptionUserinfo{5, std::nullopt, 10, std::nullopt}, std::nullopt,
         SubscriptionLife::unknown},
        {"no figures", SubscriptionUserinfo{}, std::nullopt, SubscriptionLife::unknown},
        {"two days ahead, warn three", SubscriptionUserinfo{{}, {}, {}, in(day * 2)}, day * 3,
         SubscriptionLife::endingSoon},
        {"two days ahead, no warning", SubscriptionUserinfo{{}, {}, {}, in(day * 2)}, std::nullopt,
         SubscriptionLife::active},
        {"exactly at the warning edge", SubscriptionUserinfo{{}, {}, {}, in(day * 3)}, day * 3,
         SubscriptionLife::active},
        {"figures past 64 bits", SubscriptionUserinfo{std::numeric_limits<std::int64_t>::max(), 5, 10, std::nullopt},
         std::nullopt, SubscriptionLife::exhausted},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subscriptionLife(c.info, now, c.warn), c.expected) << c.what;
    }
}
