#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace tarvel {

/// The view models a page context has handed out: each one owned by its page (never by the script
/// engine), and all still alive deleted when the context lets go of its graph.
class PageModels {
public:
    PageModels() = default;
    PageModels(const PageModels&) = delete;
    PageModels& operator=(const PageModels&) = delete;
    ~PageModels() = default;

    /// Notes `model` (already a child of its page) and gives it back.
    QObject* keep(QObject* model);
    /// Deletes every noted model still alive.
    void deleteAll();

private:
    QList<QPointer<QObject>> m_made;
};

} // namespace tarvel
