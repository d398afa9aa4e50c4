#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tarvel {

/// Headers of a subscription answer, in the order received; names match ignoring case.
class SubscriptionHeaders {
public:
    using Pairs = QList<QPair<QByteArray, QByteArray>>;

    SubscriptionHeaders() = default;
    explicit SubscriptionHeaders(Pairs pairs) : m_pairs(std::move(pairs)) {}

    /// The first value of `name` (decoded as UTF-8), or none when the header is absent.
    [[nodiscard]] std::optional<QString> value(QLatin1StringView name) const;
    [[nodiscard]] const Pairs& pairs() const { return m_pairs; }

private:
    Pairs m_pairs;
};

} // namespace tarvel
