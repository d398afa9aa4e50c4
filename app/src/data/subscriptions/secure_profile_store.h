#pragma once

#include "subscription/profile_store.h"

#include <QString>

namespace tarvel {

/// The subscription list in "subscriptions.json" with the backup "subscriptions.bak.json", both
/// readable by the user only (the addresses carry the user's access). A main file that cannot be
/// read is restored from the backup; when neither can, `load` fails with ProfilesUnreadable.
/// Reading and writing run on a worker: the file holds every subscription's whole configuration.
class SecureProfileStore final : public ProfileStore {
public:
    explicit SecureProfileStore(QString supportDir);

    [[nodiscard]] QString profilesPath() const;
    [[nodiscard]] QString backupPath() const;

    QCoro::Task<QList<SubscriptionProfile>> load() override;
    QCoro::Task<void> save(QList<SubscriptionProfile> profiles) override;

    /// The list in one file's text; throws SubscriptionFormatError when it breaks the rules.
    [[nodiscard]] static QList<SubscriptionProfile> parseProfiles(const std::string& text);

private:
    QString m_supportDir;
};

} // namespace tarvel
