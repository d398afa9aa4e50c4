#pragma once

#include "bypass/bypass_rule.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// Where the user's bypass rules are kept; the whole list is read and written at once.
class BypassStore {
public:
    virtual ~BypassStore() = default;
    virtual QCoro::Task<QList<BypassRule>> load() = 0;
    /// Replaces the whole stored list.
    virtual QCoro::Task<void> save(QList<BypassRule> rules) = 0;
};

} // namespace tarvel
