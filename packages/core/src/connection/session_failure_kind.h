#pragma once

#include <QString>

namespace tarvel {

/// What is wrong with a connected session: the provider refused the subscription, or the exit
/// server does not answer.
enum class SessionFailureKind { subscriptionRefused, exitNotAnswering };

/// "SessionFailureKind." and the value name.
[[nodiscard]] QString toString(SessionFailureKind kind);
/// The value name alone.
[[nodiscard]] QString sessionFailureKindName(SessionFailureKind kind);

} // namespace tarvel
