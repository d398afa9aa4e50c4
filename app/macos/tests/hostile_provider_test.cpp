// The real `Tarvel` against a broken or malicious provider: each hostile sample of the stand-in
// provider added on the welcome screen, then again on the subscriptions screen. Each either ends
// in its own error text in the language the application runs in, with nothing stored, or (where
// the document is valid) is stored whole and shown without nonsense; meanwhile the window keeps
// answering and the process's resident memory stays bounded.

#include "catalogue.h"
#include "host_run.h"
#include "stand_in_probes.h"
#include "stand_in_session.h"
#include "test_support/x_display.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace tarvel::host::test {
namespace {

constexpr int kStepTimeoutMs = StandInSession::kStepTimeoutMs;
// The window benchmark's goal is one frame (16 ms) in an optimised build. This build runs under
// AddressSanitizer without optimisation, beside other suites: there one frame of the window takes
// 20-60 ms to draw, and the loop's lateness also holds the time it waited for a processor (seen
// up to 160 ms under load). So the loop's own longest busy stretch is held to a bound that only
// whole-document work on the loop passes (every card built again, a document parsed or copied:
// from some 60 ms up to seconds), and its lateness to one that only such work on a loaded
// machine passes.
constexpr double kBusyBoundMs = 100.0;
constexpr double kStallBoundMs = 250.0;
// Resident memory may grow this much above what the process held on the welcome screen.
constexpr qint64 kMemoryBoundKb = 200 * 1024;

struct Hostile {
    const char* path;
    /// The catalogue key of the error text; none for a sample whose document is valid.
    std::optional<QString> errorKey;
    /// The stored name of a valid sample.
    const char* name = "";
};

const std::vector<Hostile> kRefused = {
    {"/hostile/oversize", QStringLiteral("subscriptionErrorInvalidConfig")},
    {"/hostile/html", QStringLiteral("subscriptionErrorNotASubscription")},
    {"/hostile/alias-bomb", QStringLiteral("subscriptionErrorInvalidConfig")},
    {"/hostile/deep", QStringLiteral("subscriptionErrorInvalidConfig")},
    {"/hostile/binary", QStringLiteral("subscriptionErrorInvalidConfig")},
    {"/hostile/redirect-loop", QStringLiteral("subscriptionErrorFetchFailed")},
    {"/hostile/redirect-scheme", QStringLiteral("subscriptionErrorFetchFailed")},
    // The account page is javascript:, so no button offers it: the refusal's text alone.
    {"/hostile/refusal-page", QStringLiteral("subscriptionErrorExpired")},
};

const std::vector<Hostile> kValid = {
    {"/hostile/userinfo-negative", std::nullopt, "Hostile negative quota"},
    {"/hostile/userinfo-huge", std::nullopt, "Hostile huge quota"},
    {"/hostile/userinfo-malformed", std::nullopt, "Hostile malformed quota"},
    {"/hostile/many", std::nullopt, "Hostile many"},
};

// Resident memory of a process in KiB; 0 when it cannot be read.
qint64 residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

class HostileProvider : public ::testing::Test {
protected:
    void SetUp() override {
        m_display = std::make_unique<tarvel::test::XDisplay>(tarvel::test::XDisplay::Options{.tray = false});
        ASSERT_TRUE(m_display->ok()) << m_display->error().toStdString();
        // The sanitizer holds freed memory back in a quarantine of 256 MiB: a small one, so that
        // what is measured is what the application keeps.
        QProcessEnvironment display = m_display->environment();
        display.insert("ASAN_OPTIONS", display.value("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS")) +
                                           ":quarantine_size_mb=16:allocator_release_to_os_interval_ms=200");
        m_session = std::make_unique<StandInSession>(display);
        ASSERT_TRUE(m_session->ready()) << m_session->error().toStdString();
        m_session->useLanguage("ru", "ru_RU.UTF-8");
    }

    HostRun& run() { return m_session->run(); }
    QString text(const QString& key) { return m_session->texts().text(key); }

    // The stored subscriptions file as it is now (empty when there is none).
    QByteArray stored() {
        QFile file(m_session->supportDir() + "/subscriptions.json");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void sampleMemory() { m_peakKb = std::max(m_peakKb, residentKb(run().processId())); }

    // Waits until `done` holds, sampling the memory; the window must answer all along.
    bool waitWhileAnswering(const std::function<bool()>& done, int timeoutMs = kStepTimeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            sampleMemory();
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(100);
        }
        sampleMemory();
        return true;
    }

    // The window's answer time from `stallStart` on: the loop's longest busy stretch and its
    // longest lateness.
    void expectAnswered(const QString& what) {
        const QJsonObject worst = run().request({{"cmd", "stallStop"}});
        const double busyMs = worst.value("busyMs").toDouble();
        const double lateMs = worst.value("longestMs").toDouble();
        RecordProperty(("busyMs " + what).toStdString(), QString::number(busyMs, 'f', 1).toStdString());
        RecordProperty(("lateMs " + what).toStdString(), QString::number(lateMs, 'f', 1).toStdString());
        EXPECT_LE(busyMs, kBusyBoundMs) << what.toStdString();
        EXPECT_LE(lateMs, kStallBoundMs) << what.toStdString();
    }

    void clearField(const QString& field) {
        ASSERT_TRUE(run().type(field, ""));
        ASSERT_TRUE(run().key(Qt::Key_A, Qt::ControlModifier));
        ASSERT_TRUE(run().key(Qt::Key_Backspace));
        ASSERT_TRUE(run().waitProperty(field, "text", ""));
    }

    // Welcome: the address typed and continued; the error shown under the field, the format help
    // (offered for what is no configuration) dismissed.
    void refusedOnWelcome(const Hostile& sample) {
        SCOPED_TRACE(sample.path);
        const QByteArray before = stored();
        clearField("wizard-sub-field");
        ASSERT_TRUE(run().type("wizard-sub-field", m_session->providerUrl(sample.path)));
        run().stallStart();
        ASSERT_TRUE(run().click("wizard-sub-continue"));
        const QString expected = text(*sample.errorKey);
        QString shown;
        EXPECT_TRUE(waitWhileAnswering([&] {
            shown = run().find("wizard-sub-error").value("text").toString();
            return shown == expected;
        })) << shown.toStdString() << " / " << expected.toStdString() << m_session->diagnose();
        expectAnswered(QStringLiteral("welcome ") + sample.path);
        if (run().find("wizard-format-help-ok").value("visible").toBool()) {
            ASSERT_TRUE(run().click("wizard-format-help-ok"));
            ASSERT_TRUE(run().waitShown("wizard-format-help-ok", kStepTimeoutMs, false));
        }
        EXPECT_TRUE(run().find("welcome-screen").value("visible").toBool());
        EXPECT_EQ(stored(), before) << "a refused sample changed the stored subscriptions";
    }

    // Subscriptions screen: the add dialog, the address, Continue; the error in a toast. The
    // window's answer is measured from the press on Continue, once the dialog is built and filled.
    void addOnSubscriptions(const QString& address, bool measured = false) {
        ASSERT_TRUE(run().click("subs-add"));
        ASSERT_TRUE(run().waitShown("subscription-add-link", kStepTimeoutMs));
        ASSERT_TRUE(run().type("subscription-add-link", address));
        if (measured) {
            run().stallStart();
        }
        ASSERT_TRUE(run().click("subscription-add-continue"));
        ASSERT_TRUE(run().waitShown("subscription-add", kStepTimeoutMs, false));
    }

    void refusedOnSubscriptions(const Hostile& sample) {
        SCOPED_TRACE(sample.path);
        const QByteArray before = stored();
        addOnSubscriptions(m_session->providerUrl(sample.path), true);
        const QString expected = text(*sample.errorKey);
        QString shown;
        EXPECT_TRUE(waitWhileAnswering([&] {
            shown = run().find("app-toast-text").value("text").toString();
            return shown == expected;
        })) << shown.toStdString() << " / " << expected.toStdString() << m_session->diagnose();
        expectAnswered(QStringLiteral("subscriptions ") + sample.path);
        if (run().find("app-toast-close").value("visible").toBool()) {
            ASSERT_TRUE(run().click("app-toast-close"));
        }
        ASSERT_TRUE(run().waitShown("app-toast-text", kStepTimeoutMs, false));
        EXPECT_EQ(stored(), before) << "a refused sample changed the stored subscriptions";
    }

    // The stored record of the subscription named `name`, once it is there.
    QJsonObject storedNamed(const QString& name) {
        QJsonObject found;
        waitWhileAnswering([&] {
            for (const QJsonValue& value : QJsonDocument::fromJson(stored()).array()) {
                if (value.toObject().value("name").toString() == name) {
                    found = value.toObject();
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // A valid sample: stored whole (the provider's document as sent) and its card sound.
    void expectStoredSoundly(const Hostile& sample) {
        SCOPED_TRACE(sample.path);
        const QJsonObject profile = storedNamed(sample.name);
        ASSERT_FALSE(profile.isEmpty()) << "not stored: " << stored().left(2000).toStdString() << m_session->diagnose();
        EXPECT_TRUE(profile.value("rawYaml").toString().startsWith("proxies:") ||
                    profile.value("rawYaml").toString().startsWith("mixed-port:"));
        const QString id = profile.value("id").toString();
        ASSERT_TRUE(waitWhileAnswering([&] {
            return run().find("subscription-name-" + id).value("text").toString() == sample.name;
        }));
        // Counts that are negative, past 64 bits or unreadable never show as a usage or a term.
        const QJsonObject usage = run().find("subscription-usage-" + id);
        if (usage.value("visible").toBool()) {
            EXPECT_FALSE(usage.value("text").toString().contains('-')) << usage.value("text").toString().toStdString();
            const double fill = run().property("subscription-usage-bar-" + id, "fraction").toDouble();
            EXPECT_GE(fill, 0.0);
            EXPECT_LE(fill, 1.0);
        }
        EXPECT_FALSE(run().find("subscription-term-" + id).value("text").toString().contains('-'));
    }

    std::unique_ptr<tarvel::test::XDisplay> m_display;
    std::unique_ptr<StandInSession> m_session;
    qint64 m_peakKb = 0;
};

TEST_F(HostileProvider, EachSampleOnTheWelcomeScreenAndOnTheSubscriptionsScreen) {
    ASSERT_TRUE(m_session->launch()) << m_session->diagnose();
    ASSERT_TRUE(run().waitShown("wizard-sub-field", kStepTimeoutMs)) << m_session->diagnose();
    ASSERT_EQ(run().find("welcome-heading").value("text").toString(), text("welcomeHeading"));
    const qint64 startKb = residentKb(run().processId());
    ASSERT_GT(startKb, 0);

    for (const Hostile& sample : kRefused) {
        refusedOnWelcome(sample);
    }
    EXPECT_TRUE(stored().isEmpty() || QJsonDocument::fromJson(stored()).array().isEmpty()) << stored().toStdString();

    // A byte a second: the screen stays busy, nothing is stored meanwhile and the window answers;
    // the document, once whole, is a valid one and is stored.
    clearField("wizard-sub-field");
    ASSERT_TRUE(run().type("wizard-sub-field", m_session->providerUrl("/hostile/trickle")));
    ASSERT_TRUE(run().click("wizard-sub-continue"));
    ASSERT_TRUE(run().waitShown("wizard-sub-spinner", kStepTimeoutMs));
    run().stallStart();
    for (QDeadlineTimer watch(4000); !watch.hasExpired(); QThread::msleep(250)) {
        EXPECT_TRUE(run().answersPing());
        EXPECT_TRUE(stored().isEmpty() || QJsonDocument::fromJson(stored()).array().isEmpty());
        sampleMemory();
    }
    expectAnswered(QStringLiteral("welcome /hostile/trickle"));
    // The shell replaces the welcome screen once the document is whole (its first build is no
    // part of the trickle, so it is not measured).
    ASSERT_TRUE(waitWhileAnswering([&] { return run().find("app-shell").value("visible").toBool(); }))
        << m_session->diagnose();
    EXPECT_FALSE(storedNamed("Hostile trickle").isEmpty());

    ASSERT_TRUE(run().click("rail-nav-subscriptions"));
    ASSERT_TRUE(run().waitShown("subs-add", kStepTimeoutMs)) << m_session->diagnose();
    for (const Hostile& sample : kRefused) {
        refusedOnSubscriptions(sample);
    }
    // The slow one again, trickling while the valid samples are added.
    addOnSubscriptions(m_session->providerUrl("/hostile/trickle"));
    for (const Hostile& sample : kValid) {
        addOnSubscriptions(m_session->providerUrl(sample.path), true);
        expectStoredSoundly(sample);
        expectAnswered(QStringLiteral("subscriptions ") + sample.path);
    }
    const auto count = [this] { return QJsonDocument::fromJson(stored()).array().size(); };
    const qsizetype wanted = static_cast<qsizetype>(kValid.size()) + 2;
    EXPECT_TRUE(waitWhileAnswering([&] { return count() == wanted; })) << stored().left(2000).toStdString();

    sampleMemory();
    RecordProperty("residentStartKb", static_cast<int>(startKb));
    RecordProperty("residentPeakKb", static_cast<int>(m_peakKb));
    EXPECT_LE(m_peakKb - startKb, kMemoryBoundKb) << "start " << startKb << " KiB, peak " << m_peakKb << " KiB";
    EXPECT_TRUE(run().answersPing());
}

} // namespace
} // namespace tarvel::host::test

