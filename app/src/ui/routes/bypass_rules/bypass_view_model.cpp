/*
 * Drives the bypass page. Watches on the locale, the capabilities and the stored rules each feed
 * rebuild(), which filters the rules into the row model and signals the view. Actions never touch
 * m_rules themselves: they run as detached coroutines that change the notifier, and the page
 * follows when the watch delivers the new list. Because the page can close during any wait, the
 * coroutines hold it through a QPointer and test that again before using it.
 */
#include "ui/routes/bypass_rules/bypass_view_model.h"

#include "base/detached.h"
#include "bypass/bypass_import.h"
#include "controls/app_message_area.h"
#include "controls/dialog_wait.h"
#include "controls/still_shown.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/appearance/view_mode_providers.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "ui/routes/bypass_rules/bypass_add_as_type_view_model.h"
#include "ui/routes/bypass_rules/bypass_paste_view_model.h"
#include "ui/routing/edit_exclusions.h"
#include "ui/routing/routing_mode_view_model.h"

namespace tarvel {

namespace {

// The notifier is taken by value as a shared pointer, so the coroutine itself keeps it alive until
// the rules are written, whatever happens to the page.
QCoro::Task<int> addRules(std::shared_ptr<BypassRulesNotifier> notifier, QList<BypassRule> rules) {
    auto adding = notifier->addAll(std::move(rules));
    const int added = co_await adding;
    co_return added;
}

// A change whose only report is a failed save (toggle, delete, clear).
QCoro::Task<void> editQuietly(std::shared_ptr<ActionContext> context, state::ProviderContainer* container,
                              std::function<QCoro::Task<void>()> action) {
    auto editing = editExclusions<void>(std::move(context), *container, std::move(action));
    co_await editing;
}

} // namespace

BypassViewModel::BypassViewModel(state::ProviderContainer& container, QQuickItem* view)
    : state::ViewModel(container, view), m_view(view), m_routing(new RoutingModeViewModel(container, view, this)),
      m_rows(this) {
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
        rebuild();
    });
    watch(capabilitiesProvider, [this](const ScreenCapabilities& capabilities) {
        m_advanced = capabilities.showAdvancedTools;
        rebuild();
    });
    watch(bypassRulesProvider, [this](const state::AsyncValue<QList<BypassRule>>& rules) {
        // While loading or failed the list counts as empty.
        m_rules = rules.hasError() ? QList<BypassRule>() : rules.value().value_or(QList<BypassRule>());
        rebuild();
    });
    // Until this point rebuild() returns at once, so a watch that reports during construction only
    // stores its value. The call below then builds the list once from everything gathered.
    m_ready = true;
    rebuild();
}

BypassViewModel::~BypassViewModel() = default;

const AppLocalizations& BypassViewModel::texts() const {
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

void BypassViewModel::rebuild() {
    if (!m_ready) {
        return;
    }
    // A query left behind when the search field goes away would hide rows with nothing on screen
    // to clear it.
    if (!searchShown() && !m_searchText.isEmpty()) {
        // Cleared directly, since setSearchText() would call rebuild() again from inside itself.
        m_searchText.clear();
        emit searchTextChanged();
    }
    const QString query = m_searchText.trimmed().toLower();
    QList<BypassRule> shown;
    if (query.isEmpty()) {
        shown = m_rules;
    } else {
        for (const BypassRule& rule : m_rules) {
            if (rule.value.toLower().contains(query)) {
                shown << rule;
            }
        }
    }
    m_rows.setRules(shown);
    emit changed();
}

void BypassViewModel::setSearchText(const QString& text) {
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    emit searchTextChanged();
    rebuild();
}

QString BypassViewModel::countLine() const {
    if (m_rules.isEmpty()) {
        return {};
    }
    // Counts over m_rules, not the filtered rows, so a search leaves the line unchanged. Five
    // rules with two disabled give bypassCountWithOff(5, 2); with none disabled the plain
    // bypassCount(5) is used.
    const auto off = std::count_if(m_rules.begin(), m_rules.end(), [](const BypassRule& r) { return !r.enabled; });
    if (off > 0) {
        return texts().bypassCountWithOff(m_rules.size(), off);
    }
    return texts().bypassCount(m_rules.size());
}

void BypassViewModel::setAddText(const QString& text) {
    if (text == m_addText) {
        return;
    }
    m_addText = text;
    emit addTextChanged();
}

void BypassViewModel::setAdding(bool adding) {
    if (adding == m_adding) {
        return;
    }
    m_adding = adding;
    emit changed();
}

BypassSaveOperation BypassViewModel::saveOperation() const {
    // The container, not this model: a sheet's save outlives the page when the user leaves.
    state::ProviderContainer* container = &this->container();
    // The notifier is looked up when the save runs, not when the popup opens.
    return [container](QList<BypassRule> rules) {
        return addRules(container->notifier(bypassRulesProvider), std::move(rules));
    };
}

// Each action gets a context of its own, made with the view and the texts in use when it starts.
std::shared_ptr<ItemActionContext> BypassViewModel::actionContext() const {
    return std::make_shared<ItemActionContext>(m_view, texts());
}

void BypassViewModel::submitAdd() {
    if (m_adding) {
        return;
    }
    const QString text = m_addText.trimmed();
    // A field holding only blanks is ignored without a message.
    if (text.isEmpty()) {
        return;
    }
    // Set before reading so that a second submit cannot start while a long text is read.
    setAdding(true);
    startDetached(runSubmit(QPointer<BypassViewModel>(this), text), QStringLiteral("bypass add"));
}

QCoro::Task<void> BypassViewModel::runSubmit(QPointer<BypassViewModel> self, QString text) {
    // Context and container are fetched before the first co_await, while self is certain to exist;
    // after it the page may be gone.
    auto context = self->actionContext();
    state::ProviderContainer* container = &self->container();
    auto reading = parseBypassInputOffLoop(std::move(text));
    const BypassImportResult parsed = co_await reading;
    if (!self) {
        co_return;
    }
    // Nothing usable was read, even if there were rejections. The text stays in the field so that
    // it can be corrected.
    if (parsed.rules.isEmpty()) {
        self->setAdding(false);
        if (context->stillShown()) {
            (void)showAppToast(context->screen(), context->localizations().bypassNotValid(), AppToastKind::error);
        }
        co_return;
    }
    auto notifier = container->notifier(bypassRulesProvider);
    // The lambda copies the notifier and the rules, so the edit does not depend on the page
    // staying open.
    auto editing = editExclusions<int>(
        context, *container, [notifier, rules = parsed.rules] { return addRules(notifier, rules); });
    std::optional<int> added;
    try {
        added = co_await editing;
    } catch (...) {
        // The flag is lowered before the exception goes on; otherwise submitAdd() would refuse
        // every later attempt.
        if (self) {
            self->setAdding(false);
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    // Without a count nothing is known to be added, so the typed text is kept for another try.
    if (!context->stillShown() || !added) {
        self->setAdding(false);
        co_return;
    }
    self->setAddText(QString());
    // Skipped items are the rules read that were not new plus those refused in reading. With 5
    // rules read, 3 of them new, and 2 refused, this gives (5 - 3) + 2 = 4.
    const qsizetype skipped = (parsed.rules.size() - *added) + parsed.rejections.size();
    const AppLocalizations& texts = context->localizations();
    // Zero means that every rule read was stored before, which is reported as information and not
    // as an error.
    if (*added > 0) {
        (void)showAppToast(context->screen(),
                           skipped == 0 ? texts.bypassAdded(*added) : texts.bypassAddedSkipped(*added, skipped),
                           AppToastKind::success);
    } else {
        (void)showAppToast(context->screen(), texts.bypassAlreadyListed(), AppToastKind::info);
    }
    self->setAdding(false);
}

// Key and flag are copied into the action, because the caller's reference need not last as long as
// the detached edit. The row itself changes only once the notifier publishes the new list.
void BypassViewModel::toggle(const QString& key, bool enabled) {
    auto notifier = container().notifier(bypassRulesProvider);
    startDetached(
        editQuietly(actionContext(), &container(), [notifier, key, enabled] { return notifier->toggle(key, enabled); }),
        QStringLiteral("bypass toggle"));
}

void BypassViewModel::remove(const QString& key) {
    auto notifier = container().notifier(bypassRulesProvider);
    startDetached(editQuietly(actionContext(), &container(), [notifier, key] { return notifier->remove(key); }),
                  QStringLiteral("bypass delete"));
}

void BypassViewModel::clearAll(QObject* confirmation) {
    if (!confirmation) {
        return;
    }
    startDetached(runClear(QPointer<BypassViewModel>(this), QPointer<QObject>(confirmation)),
                  QStringLiteral("bypass clear"));
}

QCoro::Task<void> BypassViewModel::runClear(QPointer<BypassViewModel> self, QPointer<QObject> confirmation) {
    auto asking = showDialogAndWait(confirmation.data());
    const QVariant answer = co_await asking;
    if (confirmation) {
        // Done for either answer, and even when the page has gone, since the dialog is finished
        // with. Deferred deletion lets any handler of the dialog that is still on the call stack
        // return first.
        confirmation->deleteLater();
    }
    // An invalid answer, as from a plain dismissal, converts to false and so clears nothing.
    if (!self || !answer.toBool() || !isStillShown(self->m_view.data())) {
        co_return;
    }
    auto notifier = self->container().notifier(bypassRulesProvider);
    auto clearing = editQuietly(self->actionContext(), &self->container(), [notifier] { return notifier->clear(); });
    co_await clearing;
}

void BypassViewModel::pasteList(QObject* sheet) {
    if (!sheet) {
        return;
    }
    // The sheet is the model's parent as well as its view, so the model is destroyed together with
    // the sheet.
    auto* model = new BypassPasteViewModel(container(), saveOperation(), sheet, sheet);
    // Assigned before runPopup() shows the sheet, so that its contents find their model on
    // opening.
    sheet->setProperty("viewModel", QVariant::fromValue(model));
    startDetached(runPopup(QPointer<BypassViewModel>(this), QPointer<QObject>(sheet)),
                  QStringLiteral("bypass paste sheet"));
}

// Follows the same path as pasteList() with a different model, and shares runPopup() for showing,
// deleting and reporting.
void BypassViewModel::addAsType(QObject* dialog) {
    if (!dialog) {
        return;
    }
    auto* model = new BypassAddAsTypeViewModel(container(), saveOperation(), dialog, dialog);
    dialog->setProperty("viewModel", QVariant::fromValue(model));
    startDetached(runPopup(QPointer<BypassViewModel>(this), QPointer<QObject>(dialog)),
                  QStringLiteral("bypass add-as-type dialog"));
}

QCoro::Task<void> BypassViewModel::runPopup(QPointer<BypassViewModel> self, QPointer<QObject> popup) {
    auto waiting = showDialogAndWait(popup.data());
    const QVariant outcome = co_await waiting;
    if (popup) {
        popup->deleteLater();
    }
    // Cancel and dismissal close without a number; a screen that went away hears nothing.
    if (!self || !outcome.isValid() || outcome.isNull() || !isStillShown(self->m_view.data())) {
        co_return;
    }
    // This is the number that closeBypassPopup() left on the popup. A 0 is a real outcome,
    // distinct from no outcome at all: the save ran, but each rule was already stored.
    const int added = outcome.toInt();
    const AppLocalizations& texts = self->texts();
    (void)showAppToast(self->m_view.data(), added > 0 ? texts.bypassAdded(added) : texts.bypassAlreadyListed(),
                       AppToastKind::success);
}

} // namespace tarvel
