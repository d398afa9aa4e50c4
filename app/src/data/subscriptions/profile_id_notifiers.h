#pragma once

#include "state/state.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

/// The subscription the user chose (settings key "selectedProfileId"), none when unset.
class SelectedProfileIdNotifier : public state::AsyncNotifier<std::optional<QString>> {
public:
    QCoro::Task<std::optional<QString>> build() override;
    /// Publishes `id` (an empty id as none), then saves it; completes after the save.
    QCoro::Task<void> set(QString id);
};

/// The subscription the running session was started from; not kept across restarts. The flows
/// that start, adopt or end a session set it.
class ConnectedProfileIdNotifier : public state::Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override { return std::nullopt; }
    void set(std::optional<QString> id) { setState(std::move(id)); }
};

} // namespace tarvel
