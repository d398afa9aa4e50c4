#pragma once

#include "state/view_model.h"

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The language menu: the two languages in their own names, the one in force (English while the
/// locale has no value or matches neither), and the choice, which publishes and saves the locale.
class LanguagePickerModel final : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell's context")

    Q_PROPERTY(QStringList labels READ labels CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY currentChanged)

public:
    explicit LanguagePickerModel(state::ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QStringList labels() const;
    [[nodiscard]] int currentIndex() const { return m_current; }
    [[nodiscard]] QString currentLabel() const;

    /// Sets the locale of the option at `index` (the one in force too: it is saved again).
    Q_INVOKABLE void choose(int index);

signals:
    void currentChanged();

private:
    int m_current = 0;
};

} // namespace tarvel
