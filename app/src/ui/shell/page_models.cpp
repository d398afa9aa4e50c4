/*
 * Tracks models through guarded pointers, so one already destroyed with its page is skipped at
 * deletion.
 */
#include "ui/shell/page_models.h"

#include <QQmlEngine>

#include <utility>

namespace tarvel {

QObject* PageModels::keep(QObject* model) {
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    m_made.removeAll(nullptr);
    m_made.append(model);
    return model;
}

void PageModels::deleteAll() {
    // Emptied first, so the loop never walks a list being changed.
    const auto made = std::exchange(m_made, {});
    for (const QPointer<QObject>& model : made) {
        delete model.data();
    }
}

} // namespace tarvel
