/*
 * Runs one save at a time on behalf of a popup. startSave() raises the saving flag, clears the
 * last failure and detaches runSave(), which sends the rules through editExclusions and closes the
 * popup with the number added. The coroutine can outlive both popup and model, so it works on
 * copies and tests its guarded pointers after waiting.
 */
#include "ui/routes/bypass_rules/bypass_popup_view_model.h"

#include "base/detached.h"
#include "data/settings/locale_notifier.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "ui/routing/edit_exclusions.h"

namespace tarvel {

BypassPopupViewModel::BypassPopupViewModel(state::ProviderContainer& container, BypassSaveOperation save,
                                           QObject* view, QObject* parent)
    : state::ViewModel(container, parent), m_save(std::move(save)), m_view(view) {
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
    });
}

BypassPopupViewModel::~BypassPopupViewModel() = default;

const AppLocalizations& BypassPopupViewModel::texts() const {
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

void BypassPopupViewModel::setFailure(std::optional<QString> text) {
    if (m_failure == text) {
        return;
    }
    m_failure = std::move(text);
    // Subclasses bring their derived state up to date before changed() makes the view read it.
    refresh();
    emit changed();
}

void BypassPopupViewModel::setSaving(bool saving) {
    if (m_saving == saving) {
        return;
    }
    m_saving = saving;
    refresh();
    emit changed();
}

void BypassPopupViewModel::startSave(QList<BypassRule> rules) {
    if (m_saving || rules.isEmpty() || !m_save) {
        return;
    }
    // Raised before the coroutine is started, so a second press is turned away by the check above.
    setSaving(true);
    setFailure(std::nullopt);
    startDetached(runSave(QPointer<BypassPopupViewModel>(this), std::move(rules)), QStringLiteral("bypass rules save"));
}

QCoro::Task<void> BypassPopupViewModel::runSave(QPointer<BypassPopupViewModel> self, QList<BypassRule> rules) {
    // Everything the save needs is copied out: the view (and this model with it) may close
    // while the notifier still writes.
    auto context = std::make_shared<BypassPopupContext>(self->m_view.data(), self->texts());
    state::ProviderContainer* container = &self->container();
    const BypassSaveOperation save = self->m_save;
    const QPointer<QObject> view = self->m_view;
    // Holds the guarded pointer, not this, because the failure may arrive after the model is gone.
    auto onFailure = [self](const QString& text) {
        if (self) {
            self->setFailure(text);
        }
    };
    auto editing = editExclusions<int>(
        context, *container, [save, rules] { return save(rules); }, onFailure);
    std::optional<int> added;
    try {
        added = co_await editing;
    } catch (...) {
        if (self && context->stillShown()) {
            self->setSaving(false);
        }
        throw;
    }
    if (!self || !context->stillShown()) {
        co_return;
    }
    // Without a count the popup stays open and keeps its input.
    if (added) {
        closeBypassPopup(view.data(), *added);
    }
    // Closing the popup may have destroyed this model, so self is tested once more.
    if (self) {
        self->setSaving(false);
    }
}

} // namespace tarvel
