#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// An engine whose session can outlive the application and be taken over by the next run.
class AdoptableSession {
  public:
    virtual ~AdoptableSession() = default;

    /// Takes over a session still running in the core; `sessionYaml` is the configuration text of
    /// the session believed to run, or none. Answers whether a session was taken over.
    virtual QCoro::Task<bool> adopt(std::optional<QString> sessionYaml) = 0;
};

} // namespace tarvel
