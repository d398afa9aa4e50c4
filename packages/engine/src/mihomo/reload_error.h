#pragma once

#include <QString>

#include <stdexcept>

namespace tarvel {

/// A reload that keeps the running configuration because the new one cannot carry over the
/// core's routing state; its text is the reason, as the session DNS follower logs it.
class ReloadError : public std::runtime_error {
public:
    explicit ReloadError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

} // namespace tarvel
