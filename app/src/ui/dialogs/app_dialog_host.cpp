/*
 * Makes dialogs and pages for C++ flows out of QML documents. A dialog request goes from an item
 * to the host of its window, then to the first entry of that kind, whose component is loaded on
 * demand and turned into a dialog owned by the item. runDialog then shows it, waits for the
 * outcome and deletes it. Pages take another path: the host emits a request and the view fills in
 * the page before the emit returns.
 */
#include "ui/dialogs/app_dialog_host.h"

#include "controls/dialog_wait.h"
#include "controls/one_per_window.h"
#include "controls/still_shown.h"

#include <QMetaEnum>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

namespace tarvel {

namespace {

const char* kindName(AppDialogHost::DialogKind kind) {
    const char* name = QMetaEnum::fromType<AppDialogHost::DialogKind>().valueToKey(static_cast<int>(kind));
    // valueToKey gives null for a value outside the enum, and %s needs a string.
    return name ? name : "?";
}

} // namespace

AppDialogHost::AppDialogHost(QQuickItem* parent) : QQuickItem(parent) {}

AppDialogHost::~AppDialogHost() {
    attach(nullptr);
}

AppDialogHost* AppDialogHost::of(const QQuickItem* item) {
    return OnePerWindow<AppDialogHost>::of(item);
}

QQmlListProperty<DialogEntry> AppDialogHost::dialogs() {
    // The callbacks work straight on m_dialogs; clearing drops the pointers and does not delete
    // the entries.
    return QQmlListProperty<DialogEntry>(
        this, &m_dialogs,
        [](QQmlListProperty<DialogEntry>* list, DialogEntry* entry) {
            static_cast<std::vector<DialogEntry*>*>(list->data)->push_back(entry);
        },
        [](QQmlListProperty<DialogEntry>* list) {
            return static_cast<qsizetype>(static_cast<std::vector<DialogEntry*>*>(list->data)->size());
        },
        [](QQmlListProperty<DialogEntry>* list, qsizetype index) {
            return static_cast<std::vector<DialogEntry*>*>(list->data)->at(static_cast<std::size_t>(index));
        },
        [](QQmlListProperty<DialogEntry>* list) { static_cast<std::vector<DialogEntry*>*>(list->data)->clear(); });
}

QQmlComponent* AppDialogHost::component(DialogKind kind) {
    for (DialogEntry* entry : m_dialogs) {
        // The first entry of a kind wins; a later duplicate is never reached.
        if (entry && entry->kind() == kind) {
            return entry->component();
        }
    }
    return nullptr;
}

QObject* AppDialogHost::make(DialogKind kind, QObject* owner, const QVariantMap& properties) {
    QQmlComponent* made = component(kind);
    if (!made) {
        qWarning("dialog %s: no component in the dialog host", kindName(kind));
        return nullptr;
    }
    if (!made->isReady()) {
        qWarning("dialog %s: %s", kindName(kind), qPrintable(made->errorString()));
        return nullptr;
    }
    // A component built in C++, as DialogEntry builds them, has no creation context, so the host's
    // own is used.
    QQmlContext* context = made->creationContext() ? made->creationContext() : qmlContext(this);
    // Creation is split so that the parent and the properties are in place before completeCreate
    // runs the dialog's completion handlers.
    QObject* dialog = made->beginCreate(context);
    if (!dialog) {
        qWarning("dialog %s: %s", kindName(kind), qPrintable(made->errorString()));
        return nullptr;
    }
    // The owner holds the dialog, so it goes with the owner; a popup takes it as its parent too.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    dialog->setParent(owner);
    made->setInitialProperties(dialog, properties);
    made->completeCreate();
    return dialog;
}

QObject* AppDialogHost::openPage(PageKind kind, QQuickItem* from, const QVariantMap& properties) {
    // The request lives on the stack: the view must set the page during the emit and must not keep
    // the pointer. With no answer, page() is null.
    PageRequest request(kind, from, properties);
    emit pageRequested(&request);
    return request.page();
}

void AppDialogHost::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        // value.window is null when the item leaves its window.
        attach(value.window);
    }
}

void AppDialogHost::attach(QQuickWindow* window) {
    OnePerWindow<AppDialogHost>::attach(this, m_window, window);
}

void DialogEntry::setKind(AppDialogHost::DialogKind kind) {
    if (m_kind != kind) {
        m_kind = kind;
        emit changed();
    }
}

void DialogEntry::setSource(const QUrl& source) {
    if (m_source != source) {
        m_source = source;
        // Belongs to the old address; the next component() call builds one for the new.
        delete m_component;
        m_component = nullptr;
        emit changed();
    }
}

QQmlComponent* DialogEntry::component() {
    if (!m_component) {
        QQmlContext* context = qmlContext(this);
        if (!context || !context->engine()) {
            // Nothing is kept here, so a later call tries again, whereas a component that failed
            // to load is kept with its error.
            return nullptr;
        }
        // The documents are in the application's resources: the load completes here, at once.
        m_component = new QQmlComponent(context->engine(), context->resolvedUrl(m_source), this);
    }
    return m_component;
}

void PageRequest::setPage(QObject* page) {
    if (m_page != page) {
        m_page = page;
        emit pageChanged();
    }
}

QObject* makeDialog(QQuickItem* over, const DialogRequest& request) {
    if (!isStillShown(over)) {
        return nullptr;
    }
    AppDialogHost* host = AppDialogHost::of(over);
    if (!host) {
        qWarning("dialog %s: the window has no dialog host", kindName(request.kind));
        return nullptr;
    }
    return host->make(request.kind, over, request.properties);
}

QCoro::Task<QVariant> runDialog(QObject* dialog) {
    QPointer<QObject> guarded(dialog);
    auto waiting = showDialogAndWait(dialog);
    QVariant outcome = co_await waiting;
    // The dialog can go with its owner during the wait; the guard is then null.
    if (guarded) {
        guarded->deleteLater();
    }
    co_return outcome;
}

QCoro::Task<QVariant> askDialog(QQuickItem* over, DialogRequest request) {
    // A QCoro task starts at once, so the dialog is made before the caller gets its task back.
    QObject* dialog = makeDialog(over, request);
    if (!dialog) {
        co_return QVariant();
    }
    auto running = runDialog(dialog);
    QVariant outcome = co_await running;
    co_return outcome;
}

QObject* openPage(QQuickItem* from, AppDialogHost::PageKind kind, const QVariantMap& properties) {
    if (!isStillShown(from)) {
        return nullptr;
    }
    AppDialogHost* host = AppDialogHost::of(from);
    if (!host) {
        qWarning("page %s: the window has no dialog host",
                 QMetaEnum::fromType<AppDialogHost::PageKind>().valueToKey(static_cast<int>(kind)));
        return nullptr;
    }
    return host->openPage(kind, from, properties);
}

} // namespace tarvel
