#pragma once

#include "bypass/bypass_rule.h"

#include <QList>

namespace tarvel {

/// One refused entry of an import; only the count matters.
struct BypassRejection {
    bool operator==(const BypassRejection&) const = default;
};

/// What one free-text import recognised.
struct BypassImportResult {
    /// De-duplicated by key, in order of first appearance.
    QList<BypassRule> rules;
    QList<BypassRejection> rejections;

    bool operator==(const BypassImportResult&) const = default;

    [[nodiscard]] bool isEmpty() const { return rules.isEmpty() && rejections.isEmpty(); }
};

} // namespace tarvel
