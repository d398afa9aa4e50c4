/*
 * Turns every change of the pasted text into a reading that runs as a detached coroutine, and
 * passes the rules of the newest one to the base model's save. A generation counter decides which
 * reading may publish; older ones still finish and only lower the count of readings under way.
 */
#include "ui/routes/bypass_rules/bypass_paste_view_model.h"

#include "base/detached.h"
#include "bypass/bypass_import.h"
#include "i18n/app_localizations.h"

namespace tarvel {

BypassPasteViewModel::BypassPasteViewModel(state::ProviderContainer& container, BypassSaveOperation save,
                                           QObject* view, QObject* parent)
    : BypassPopupViewModel(container, std::move(save), view, parent) {}

BypassPasteViewModel::~BypassPasteViewModel() = default;

void BypassPasteViewModel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    emit textChanged();
    // Handed to the coroutine by value: with readings 1 and 2 ending in either order, only 2 still
    // finds m_generation equal to its own number.
    const quint64 generation = ++m_generation;
    m_reading = true;
    ++m_readingsUnderWay;
    emit changed();
    startDetached(read(QPointer<BypassPasteViewModel>(this), text, generation), QStringLiteral("bypass paste reading"));
}

QCoro::Task<void> BypassPasteViewModel::read(QPointer<BypassPasteViewModel> self, QString text, quint64 generation) {
    auto parsing = parseBypassInputOffLoop(std::move(text));
    BypassImportResult result;
    try {
        result = co_await parsing;
    } catch (...) {
        if (self) {
            --self->m_readingsUnderWay;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    --self->m_readingsUnderWay;
    // A newer text is being read: its result is the one to show.
    if (self->m_generation != generation) {
        co_return;
    }
    self->m_result = std::move(result);
    self->m_reading = false;
    emit self->changed();
}

QString BypassPasteViewModel::previewText() const {
    if (m_result.isEmpty()) {
        return {};
    }
    return texts().bypassPastePreview(m_result.rules.size(), m_result.rejections.size());
}

// While a newer text is read, m_result still holds the previous text's rules, so addEnabled() is
// tested here again to keep those from being saved.
void BypassPasteViewModel::save() {
    if (!addEnabled()) {
        return;
    }
    startSave(m_result.rules);
}

} // namespace tarvel
