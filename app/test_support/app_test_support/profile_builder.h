#pragma once

#include "base/timestamp.h"
#include "subscription/subscription_profile.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace tarvel::test {

/// A stored subscription as a test needs it: the id, and only the fields the test names, so that
/// what a test asserts on stands in the test (`ProfileBuilder("1").name("Home").yaml(kServed)`).
class ProfileBuilder {
public:
    explicit ProfileBuilder(QString id) { m_profile.id = std::move(id); }

    ProfileBuilder& name(QString name) {
        m_profile.name = std::move(name);
        return *this;
    }
    ProfileBuilder& url(QString url) {
        m_profile.url = std::move(url);
        return *this;
    }
    /// The configuration document as served.
    ProfileBuilder& yaml(QString yaml) {
        m_profile.rawYaml = std::move(yaml);
        return *this;
    }
    ProfileBuilder& kind(SubscriptionKind kind) {
        m_profile.kind = kind;
        return *this;
    }
    ProfileBuilder& userinfo(std::optional<SubscriptionUserinfo> userinfo) {
        m_profile.userinfo = std::move(userinfo);
        return *this;
    }
    ProfileBuilder& updatedAt(std::optional<Timestamp> at) {
        m_profile.updatedAt = at;
        return *this;
    }
    ProfileBuilder& interval(std::optional<std::int64_t> hours, bool manual = false) {
        m_profile.updateIntervalHours = hours;
        m_profile.updateIntervalManual = manual;
        return *this;
    }
    /// The "sub_" code of the last failed refresh.
    ProfileBuilder& refreshError(std::optional<QString> code) {
        m_profile.lastRefreshError = std::move(code);
        return *this;
    }
    ProfileBuilder& providerPage(std::optional<QString> url) {
        m_profile.providerPageUrl = std::move(url);
        return *this;
    }

    [[nodiscard]] SubscriptionProfile build() const { return m_profile; }
    operator SubscriptionProfile() const { return m_profile; }

private:
    SubscriptionProfile m_profile;
};

} // namespace tarvel::test
