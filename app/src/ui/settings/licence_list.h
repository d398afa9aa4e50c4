#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace tarvel {

class LicenceRegistry;

/// The licence page's content: every entry of the process's licence registry, asked once when
/// the page is made ({ packages: "a, b", text }).
class LicenceList : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY entriesChanged)

public:
    explicit LicenceList(QObject* parent = nullptr);
    /// Over another registry (tests).
    explicit LicenceList(const LicenceRegistry& registry, QObject* parent = nullptr);

    [[nodiscard]] QVariantList entries() const { return m_entries; }
    [[nodiscard]] bool loaded() const { return m_loaded; }

    void classBegin() override {}
    void componentComplete() override { load(); }
    /// Asks the registry (again).
    void load();

signals:
    void entriesChanged();

private:
    QCoro::Task<void> fill();

    const LicenceRegistry& m_registry;
    QVariantList m_entries;
    bool m_loaded = false;
};

} // namespace tarvel
