#pragma once

#include "bypass/bypass_store.h"

#include <QString>

#include <functional>
#include <optional>

namespace tarvel {

/// The user's bypass rules in "bypass_rules.json" ({"version": 1, "rules": [...]}). What does not
/// read is skipped (an element, or the whole file when its shape is wrong), but the original is
/// first kept aside as "bypass_rules.json.unreadable-<UTC time>" and `log` told, so the next save
/// never writes over rules it did not read. A file that cannot be kept aside is not written over.
class FileBypassStore final : public BypassStore {
public:
    using Log = std::function<void(const QString& line)>;

    explicit FileBypassStore(QString supportDir, Log log = {});

    [[nodiscard]] QString rulesPath() const;

    QCoro::Task<QList<BypassRule>> load() override;
    /// Throws JsonFileError while the last load found a file it could neither read nor keep aside.
    QCoro::Task<void> save(QList<BypassRule> rules) override;

private:
    QString m_supportDir;
    Log m_log;
    std::optional<QString> m_blocked;
};

} // namespace tarvel
