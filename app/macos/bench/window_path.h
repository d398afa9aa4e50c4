#pragma once

// The user's path in the real window, for the benchmarks: the real `Tarvel` (host and real App)
// run as a child through the window driver, with the stall probe in front of the driver so the
// child's event loop is measured inside its own process; the stand-in provider beside it.

#include "host_run.h"
#include "stall_monitor.h"

#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

namespace tarvel::bench {

/// The stand-in subscription provider as a child process.
class ProviderRun {
public:
    ProviderRun();
    ~ProviderRun();
    ProviderRun(const ProviderRun&) = delete;
    ProviderRun& operator=(const ProviderRun&) = delete;

    [[nodiscard]] bool started() const { return !m_base.isEmpty(); }
    /// The address of a sample ("large", "small", ...).
    [[nodiscard]] QString url(const QString& sample) const { return m_base + QStringLiteral("/sub/") + sample; }

private:
    QProcess m_process;
    QString m_base;
};

/// The real window's process with the stall probe and the driver.
class WindowRun {
public:
    /// `measured` puts the stall probe in front of the driver (its 1 ms timer is work of its own:
    /// leave it out where the process's own CPU use is measured).
    explicit WindowRun(bool measured = true);
    ~WindowRun();
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    /// Starts the child on the fresh data folder (`settings`, when given, is written first as App's
    /// settings file) and waits for the welcome screen.
    bool start(const QString& settingsJson = {}, const QProcessEnvironment& extra = {});

    /// The welcome screen adds the address; true once the shell shows.
    bool addSubscription(const QString& url);
    /// The home power button, through the consent step; true once home shows the connected state.
    bool connect();
    /// The subscriptions destination, then the servers page from the subscription's card; true
    /// once the page shows the "Proxy" group's card.
    bool openServersPage();
    /// Scrolls the servers list until the "Proxy" group's card is in view.
    bool scrollToGroup();
    /// Opens (unfolds) the "Proxy" card; true once the row of `member` exists.
    bool openGroup(const QString& member);
    /// Scrolls to `member`'s row and picks it; true once the page marks it current.
    bool pick(const QString& member);
    /// Closes the servers page and goes back home.
    bool closeServersPage();
    /// The power button again; true once home shows the disconnected state.
    bool disconnect();

    /// Starts the probe's measurement afresh, and reads its worst figures since then.
    void markStall();
    std::optional<StallMonitor::Worst> readStall();
    /// With TARVEL_BENCH_PARTS set, prints the figures of a step's part that ends here and measures
    /// the next part afresh (readStall still gives the whole step's worst).
    void part(const char* name);

    /// The App's support folder in the child's data folder.
    [[nodiscard]] QString supportDir() const;
    [[nodiscard]] qint64 pid() const { return m_host.processId(); }
    host::test::HostRun& host() { return m_host; }
    /// What went wrong last, for the report.
    [[nodiscard]] const QString& failure() const { return m_failure; }

    bool fail(const QString& what);
    bool waitHero(int state, int timeoutMs);

private:
    std::optional<StallMonitor::Worst> readProbe();

    host::test::HostRun m_host;
    bool m_measured;
    bool m_parts;
    StallMonitor::Worst m_partsWorst;
    QString m_failure;
};

} // namespace tarvel::bench
