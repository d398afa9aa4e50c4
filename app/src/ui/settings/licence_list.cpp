/*
 * Turns the registry's entries into the maps QML reads, in a detached coroutine, so load() may
 * return before the list is filled.
 */
#include "ui/settings/licence_list.h"

#include "base/detached.h"
#include "ui/root/licence_registry.h"

#include <QPointer>

namespace tarvel {

LicenceList::LicenceList(QObject* parent) : LicenceList(licenceRegistry(), parent) {}

LicenceList::LicenceList(const LicenceRegistry& registry, QObject* parent) : QObject(parent), m_registry(registry) {}

void LicenceList::load() {
    startDetached(fill(), QStringLiteral("licence page"));
}

QCoro::Task<void> LicenceList::fill() {
    // The object can be destroyed while the coroutine is suspended; after the await, members are
    // reached only through this guard.
    QPointer<LicenceList> self(this);
    auto asking = m_registry.entries();
    std::vector<LicenceEntry> entries = co_await asking;
    if (!self) {
        co_return;
    }
    QVariantList shown;
    for (const LicenceEntry& entry : entries) {
        shown.append(QVariantMap{{QStringLiteral("packages"), entry.packages.join(QStringLiteral(", "))},
                                 {QStringLiteral("text"), entry.text}});
    }
    // Both properties share one notify signal, so both are set before it.
    self->m_entries = std::move(shown);
    self->m_loaded = true;
    emit self->entriesChanged();
}

} // namespace tarvel
