#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <vector>

namespace tarvel {

class DialogEntry;
class PageRequest;

/// The window's one maker of dialogs and pages (the view is DialogHost in QML, which names every
/// dialog's document by its address). A dialog's types load when it is first asked for, and its
/// component is then kept. C++ asks by kind (`askDialog`, `openPage`); one host per window, found
/// through any of its items.
class AppDialogHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    /// One entry per dialog kind.
    Q_PROPERTY(QQmlListProperty<tarvel::DialogEntry> dialogs READ dialogs)

public:
    /// The dialogs a flow asks for.
    enum class DialogKind {
        Protection,
        PrivilegedInstall,
        RemovalConfirm,
        UninstallDone,
        AddSubscription,
        EditSubscription,
        SubscriptionRemove,
        SubscriptionRefusal,
        InsecureSubscription,
        DeepLinkAdd,
        FormatHelp,
    };
    Q_ENUM(DialogKind)

    /// The full pages a flow pushes.
    enum class PageKind { ServersPage, QrScanPage };
    Q_ENUM(PageKind)

    explicit AppDialogHost(QQuickItem* parent = nullptr);
    ~AppDialogHost() override;

    /// The host of the window `item` is shown in, or null (not in a window, or none there).
    [[nodiscard]] static AppDialogHost* of(const QQuickItem* item);

    [[nodiscard]] QQmlListProperty<DialogEntry> dialogs();
    /// The component for `kind`, loaded from its entry's address on the first call and kept; null
    /// when no entry names `kind`. A document that fails to load gives a component in error.
    [[nodiscard]] QQmlComponent* component(DialogKind kind);

    /// Makes the dialog `kind` with `properties` (set before it completes), owned by `owner`: it
    /// goes when `owner` goes. Null when the kind has no component or fails to make.
    [[nodiscard]] QObject* make(DialogKind kind, QObject* owner, const QVariantMap& properties);
    /// Pushes the page `kind` above `from`, made with `properties`; gives the page's holder (whose
    /// `closeRequested` passes on the page's close), or null.
    QObject* openPage(PageKind kind, QQuickItem* from, const QVariantMap& properties);

signals:
    /// The view pushes the page the request names and hands the holder back (`request.page`).
    void pageRequested(tarvel::PageRequest* request);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void attach(QQuickWindow* window);

    QPointer<QQuickWindow> m_window;
    std::vector<DialogEntry*> m_dialogs;
};

/// One dialog of the host: its kind and the address of its document (relative to the file that
/// declares the entry).
class DialogEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarvel::AppDialogHost::DialogKind kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY changed)

public:
    using QObject::QObject;

    [[nodiscard]] AppDialogHost::DialogKind kind() const { return m_kind; }
    void setKind(AppDialogHost::DialogKind kind);
    [[nodiscard]] QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    /// The component of `source`, loaded on the first call and kept until the address changes.
    [[nodiscard]] QQmlComponent* component();

signals:
    void changed();

private:
    AppDialogHost::DialogKind m_kind = AppDialogHost::DialogKind::Protection;
    QUrl m_source;
    QQmlComponent* m_component = nullptr;
};

/// A page push the host answers while the request is emitted.
class PageRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by AppDialogHost::openPage")
    Q_PROPERTY(tarvel::AppDialogHost::PageKind kind READ kind CONSTANT)
    Q_PROPERTY(QQuickItem* from READ from CONSTANT)
    Q_PROPERTY(QVariantMap properties READ properties CONSTANT)
    /// The pushed page's holder, set by the view.
    Q_PROPERTY(QObject* page READ page WRITE setPage NOTIFY pageChanged)

public:
    PageRequest(AppDialogHost::PageKind kind, QQuickItem* from, QVariantMap properties)
        : m_kind(kind), m_from(from), m_properties(std::move(properties)) {}

    [[nodiscard]] AppDialogHost::PageKind kind() const { return m_kind; }
    [[nodiscard]] QQuickItem* from() const { return m_from; }
    [[nodiscard]] QVariantMap properties() const { return m_properties; }
    [[nodiscard]] QObject* page() const { return m_page; }
    void setPage(QObject* page);

signals:
    void pageChanged();

private:
    AppDialogHost::PageKind m_kind;
    QQuickItem* m_from;
    QVariantMap m_properties;
    QPointer<QObject> m_page;
};

/// What a flow asks the dialog host for: a kind and the dialog's properties.
struct DialogRequest {
    AppDialogHost::DialogKind kind;
    QVariantMap properties;
};

/// Makes the dialog of `request` by the host of `over`'s window, owned by `over` (it goes when
/// `over` goes). Null when `over` is not shown or its window has no host.
[[nodiscard]] QObject* makeDialog(QQuickItem* over, const DialogRequest& request);

/// Opens a dialog made by makeDialog, completes with its `outcome` once it closed (none when it
/// went away first) and lets it go.
QCoro::Task<QVariant> runDialog(QObject* dialog);

/// makeDialog and runDialog in one: none at once when the dialog could not be made.
QCoro::Task<QVariant> askDialog(QQuickItem* over, DialogRequest request);

/// Pushes the page `kind` above `from` by the host of its window; the holder, or null when `from`
/// is not shown or there is no host.
QObject* openPage(QQuickItem* from, AppDialogHost::PageKind kind, const QVariantMap& properties = {});

} // namespace tarvel
