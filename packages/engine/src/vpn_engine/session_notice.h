#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// An engine whose host shows a persistent notification while a session runs (the mobile hosts).
class SessionNotice {
  public:
    virtual ~SessionNotice() = default;

    /// Updates the notification's action and status words, only while connected; any failure is
    /// ignored.
    virtual QCoro::Task<void> updateSessionNotice(QString action, QString text) = 0;
};

} // namespace tarvel
