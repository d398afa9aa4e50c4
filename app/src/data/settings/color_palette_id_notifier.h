#pragma once

#include "data/settings/settings_notifier.h"

#include <QString>

#include <optional>

namespace tarvel {

/// The chosen palette's id. The build waits for the catalogue (a failed catalogue fails it),
/// rewrites a retired stored id to its successor in the file, and gives the stored id when the
/// catalogue has it, else the brand's default when the catalogue has that, else the catalogue's
/// default. A set is not checked against the catalogue.
class ColorPaletteIdNotifier final : public SettingsNotifier<QString> {
public:
    QCoro::Task<QString> build() override;

    /// The successor of a retired palette id, else none.
    [[nodiscard]] static std::optional<QString> replacementOf(const QString& id);

protected:
    /// The stored id when it is a non-empty text, else the empty text.
    QCoro::Task<QString> load(AppSettingsStore& store) override;
    QCoro::Task<void> save(AppSettingsStore& store, QString id) override;
};

extern const state::AsyncNotifierProvider<ColorPaletteIdNotifier> colorPaletteIdProvider;

} // namespace tarvel
