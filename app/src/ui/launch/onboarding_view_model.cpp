/*
 * Runs the welcome screen from typed, pasted or scanned address to stored and selected
 * subscription. Scanning puts its result in the text field and then takes the same submit path as
 * the button. Submitting imports, stores and selects in that order, and shows a refusal or general
 * error under the field. The screen, and this object with it, can vanish during any wait, so the
 * coroutines keep a guarded pointer and local copies and check them before touching members again.
 */
#include "ui/launch/onboarding_view_model.h"

#include "base/detached.h"
#include "controls/still_shown.h"
#include "data/application/base_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/subscriptions/profile_id_notifiers.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "subscription/subscription_error_codes.h"
#include "subscription/subscription_repository.h"
#include "texts/subscription_error_text.h"
#include "ui/dialogs/app_dialog_host.h"
#include "ui/launch/clipboard_reader.h"
#include "ui/routing/action_context.h"

namespace tarvel {

OnboardingViewModel::OnboardingViewModel(state::ProviderContainer& container, WelcomeActions actions,
                                         QQuickItem* screen)
    : state::ViewModel(container, screen), m_actions(std::move(actions)), m_screen(screen) {
    // Only this action gets a fallback; the others are tested for emptiness where they are used.
    if (!m_actions.openProviderPage) {
        m_actions.openProviderPage = externalProviderPageOpener(container);
    }
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        // Keeps the address of the returned reference, so the looked-up texts must outlive this
        // object.
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
    });
    watch(brandConfigProvider, [this](const BrandConfig& brand) {
        // A site of blanks alone counts as none, which hides the link button.
        m_site = brand.site && !brand.site->trimmed().isEmpty() ? brand.site : std::nullopt;
        emit changed();
    });
    m_scanShown = container.read(platformCapabilitiesProvider).supportsQrScan;
}

OnboardingViewModel::~OnboardingViewModel() = default;

const AppLocalizations& OnboardingViewModel::texts() const {
    // English serves until the locale watch has set the texts.
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

bool OnboardingViewModel::shown() const {
    return isStillShown(m_screen.data());
}

void OnboardingViewModel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    emit textChanged();
    // The button's face depends on the text too, so both signals are needed.
    emit changed();
}

QString OnboardingViewModel::continueMode() const {
    if (m_busy) {
        return QStringLiteral("busy");
    }
    return m_text.trimmed().isEmpty() ? QStringLiteral("paste") : QStringLiteral("continue");
}

void OnboardingViewModel::setBusy(bool busy) {
    if (busy != m_busy) {
        m_busy = busy;
        emit changed();
    }
}

void OnboardingViewModel::setError(const QString& text) {
    if (text != m_error) {
        m_error = text;
        emit changed();
    }
}

void OnboardingViewModel::submit() {
    runDetached([this] { return _submit(); }, QStringLiteral("welcome submit"));
}

void OnboardingViewModel::scan() {
    runDetached([this] { return _scan(); }, QStringLiteral("welcome scan"));
}

void OnboardingViewModel::openSite() {
    if (!m_site || m_busy) {
        return;
    }
    auto context = std::make_shared<ItemActionContext>(m_screen, texts());
    // The job gets copies of the opener and the site, so it does not read members later.
    runDetached([opener = m_actions.openProviderPage, context, site = *m_site] { return opener(context, site); },
                QStringLiteral("welcome site"));
}

QCoro::Task<void> OnboardingViewModel::_submit() {
    // The button stays usable while the consent question is open: a second press would store the
    // subscription twice.
    if (m_submitting || m_stored) {
        co_return;
    }
    // Surrounding blanks are ignored; a blank field falls back to the clipboard, and if that is
    // blank too nothing starts and no error appears.
    QString address = m_text.trimmed();
    if (address.isEmpty()) {
        const ClipboardReader read = container().read(clipboardReaderProvider);
        const QString pasted = read ? read().trimmed() : QString();
        if (pasted.isEmpty()) {
            co_return;
        }
        setText(pasted);
        address = pasted;
    }

    QPointer<OnboardingViewModel> self(this);
    state::ProviderContainer& graph = container();
    // A copy in the coroutine's frame, still callable after a wait that destroyed the view model.
    const WelcomeActions actions = m_actions;
    auto context = std::make_shared<ItemActionContext>(m_screen, texts());
    // Set before the first wait, so a second press finds it already true.
    m_submitting = true;
    setBusy(true);
    setError({});

    std::optional<SubscriptionException> refusal;
    bool failed = false;
    bool stored = false;
    try {
        if (!actions.importSubscription) {
            throw std::runtime_error("no import");
        }
        // Lifts busy while the consent question is open; m_submitting stays true and still blocks
        // another submit.
        auto importing = actions.importSubscription(context, address, [self] {
            if (self && self->shown()) {
                self->setBusy(false);
            }
        });
        const SubscriptionProfile profile = co_await importing;
        // If the screen went away during the import, nothing is stored and the flags are reset.
        if (!self || !context->stillShown()) {
            if (self) {
                m_submitting = false;
                setBusy(false);
            }
            co_return;
        }
        // Chosen before the add, so that home is already selected when the shell appears.
        graph.notifier(navSelectionProvider)->setState(NavId::home);
        // Storing the first subscription replaces this screen with the shell: from here on only
        // locals are safe to touch.
        auto repository = graph.read(subscriptionRepositoryProvider);
        auto adding = repository->add(profile);
        co_await adding;
        // A selection made while the stored one still loads would be overwritten by it.
        auto loaded = graph.future(selectedProfileIdProvider);
        (void)co_await loaded;
        auto selecting = graph.notifier(selectedProfileIdProvider)->set(profile.id);
        co_await selecting;
        stored = true;
    } catch (const SubscriptionException& e) {
        // A catch handler cannot contain co_await, so the refusal is copied out and its dialogs
        // are shown after the try block.
        refusal = e;
    } catch (...) {
        failed = true;
    }
    // Reached with a null pointer when storing replaced the screen; the members are gone by then.
    if (!self) {
        co_return;
    }

    std::exception_ptr whileShowing;
    if (refusal && context->stillShown()) {
        // Busy ends before the dialogs open, while m_submitting holds until they close.
        setBusy(false);
        std::optional<qint64> deviceNo;
        if (refusal->deviceNo()) {
            deviceNo = static_cast<qint64>(*refusal->deviceNo());
        }
        setError(subscriptionErrorText(texts(), refusal->code(), refusal->boundDevice(), deviceNo));
        try {
            const QString& code = refusal->code();
            if (code == subscription_codes::notASubscription || code == subscription_codes::invalidConfig) {
                auto helping = _showFormatHelp();
                co_await helping;
            }
            // Checked again because the help dialog above may have outlived the view model.
            if (self && refusal->providerPageUrl() && actions.showRefusal) {
                auto showing = actions.showRefusal(context, *refusal);
                co_await showing;
            }
        } catch (...) {
            // Held back so that the flags below are still reset, then rethrown to the caller.
            whileShowing = std::current_exception();
        }
    } else if (failed && context->stillShown()) {
        setError(texts().welcomeSomethingWentWrong());
    }
    if (self) {
        m_submitting = false;
        // Once the subscription is stored the shell is built behind this screen: it stays busy,
        // so that a second press cannot import again before the screen goes.
        m_stored = stored;
        if (shown() && !stored) {
            setBusy(false);
        }
    }
    if (whileShowing) {
        std::rethrow_exception(whileShowing);
    }
}

QCoro::Task<void> OnboardingViewModel::_scan() {
    if (!m_scanShown || !m_actions.scan || m_busy) {
        co_return;
    }
    QPointer<OnboardingViewModel> self(this);
    auto context = std::make_shared<ItemActionContext>(m_screen, texts());
    auto scanning = m_actions.scan(context);
    // The scan itself does not set busy; a scan closed without an address leaves the field as it
    // was.
    const std::optional<QUrl> scanned = co_await scanning;
    if (!self || !scanned || !context->stillShown()) {
        co_return;
    }
    // Submitting takes no argument and reads the field, so the address must be put there first.
    setText(scanned->toString());
    auto submitting = _submit();
    co_await submitting;
}

QCoro::Task<void> OnboardingViewModel::_showFormatHelp() {
    // The text is built before the wait, and no member is touched after it.
    const QString text = texts().welcomeFormatHelpText(container().read(brandConfigProvider).name);
    auto asking = askDialog(m_screen.data(), {AppDialogHost::DialogKind::FormatHelp, {{QStringLiteral("helpText"), text}}});
    co_await asking;
}

} // namespace tarvel
