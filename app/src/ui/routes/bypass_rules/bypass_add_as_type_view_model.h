#pragma once

#include "bypass/bypass_kind.h"
#include "ui/routes/bypass_rules/bypass_popup_view_model.h"

#include <QString>
#include <QStringList>

namespace tarvel {

/// The add-as-type dialog: one value added as the kind the user chose.
class BypassAddAsTypeViewModel : public BypassPopupViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by BypassViewModel")

    /// The six kinds by their core rule types, in kind order.
    Q_PROPERTY(QStringList kindLabels READ kindLabels CONSTANT)
    /// The chosen kind's place in kindLabels (DOMAIN-SUFFIX at first).
    Q_PROPERTY(int kindIndex READ kindIndex WRITE setKindIndex NOTIFY changed)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)

public:
    BypassAddAsTypeViewModel(state::ProviderContainer& container, BypassSaveOperation save, QObject* view,
                             QObject* parent = nullptr);
    ~BypassAddAsTypeViewModel() override;

    [[nodiscard]] static QStringList kindLabels();
    [[nodiscard]] int kindIndex() const { return m_kindIndex; }
    /// An index outside the list (a choice without value) keeps the kind.
    void setKindIndex(int index);
    [[nodiscard]] BypassKind kind() const;
    [[nodiscard]] QString value() const { return m_value; }
    void setValue(const QString& value);

    Q_INVOKABLE void save();

signals:
    void valueChanged();

private:
    int m_kindIndex = 0;
    QString m_value;
};

} // namespace tarvel
