#pragma once

#include "state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// The protection choice's state: busy while the helper service installs, failed after an
/// attempt that did not end healthy, and whether the explanation is open. Made anew for every
/// showing of the choice.
class ProtectionSheetModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the protection flow")

    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool helpOpen READ helpOpen NOTIFY stateChanged)
    /// The sheet's item: the install's answer counts only while it is still shown.
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)

public:
    explicit ProtectionSheetModel(state::ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] bool helpOpen() const { return m_helpOpen; }
    [[nodiscard]] QQuickItem* view() const { return m_view.data(); }
    void setView(QQuickItem* view);

    /// "Enable full protection" (and "Retry").
    Q_INVOKABLE void enableFull();
    /// "Just my browser for now": closes with the system proxy; stores nothing itself.
    Q_INVOKABLE void justBrowser();
    Q_INVOKABLE void toggleHelp();

    QCoro::Task<void> _enableFull();

signals:
    /// The sheet closes with "full" or "proxy".
    void finished(const QString& choice);
    void stateChanged();
    void viewChanged();

private:
    [[nodiscard]] bool shown() const;
    void setBusy(bool busy, bool failed);

    state::ProviderContainer& m_container;
    QPointer<QQuickItem> m_view;
    bool m_busy = false;
    bool m_failed = false;
    bool m_helpOpen = false;
};

} // namespace tarvel
