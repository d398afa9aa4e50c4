#pragma once

#include "bypass/bypass_store.h"

#include <QString>

namespace tarvel {

/// The user's bypass rules in "bypass_rules.json" ({"version": 1, "rules": [...]}). A file that
/// cannot be read or has the wrong shape reads as no rules; elements that are not rules are
/// skipped.
class FileBypassStore final : public BypassStore {
public:
    explicit FileBypassStore(QString supportDir);

    [[nodiscard]] QString rulesPath() const;

    QCoro::Task<QList<BypassRule>> load() override;
    QCoro::Task<void> save(QList<BypassRule> rules) override;

private:
    QString m_supportDir;
};

} // namespace tarvel
