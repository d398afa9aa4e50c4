#pragma once

#include "connection/session_failure_kind.h"

#include <QString>
#include <optional>

namespace tarvel {

/// The current problem of a connected session.
struct SessionFailure {
    SessionFailureKind kind = SessionFailureKind::exitNotAnswering;
    /// The refusal code for `subscriptionRefused`; none for `exitNotAnswering`.
    std::optional<QString> code;

    /// "SessionFailure(SessionFailureKind.subscriptionRefused, sub_expired)"; the code part only when present.
    [[nodiscard]] QString toString() const;

    bool operator==(const SessionFailure&) const = default;
};

} // namespace tarvel
