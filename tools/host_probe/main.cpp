// host_probe guard [--release-ms N | --release-hangs] [--release-fails] [--limit-ms N] [--dispose]
//   Installs the termination guard over the real signals, prints "ready" and waits; every log
//   and warning line goes to standard output as it happens.
// host_probe window TITLE
//   Registers a window, runs the desktop window set-up with a brand of that window title and
//   prints what the window then is as one JSON line (run it on a screen of the size to check).
// host_probe tray ICON
//   Asks App for its tray; where it makes one, shows ICON in it and prints where the icon sits
//   once the system tray has docked it (or after 10 s), as one JSON line.
#include "platform/desktop_window.h"
#include "platform/termination_guard.h"
#include "platform/tray/tray_service.h"
#include "ui/root/root_tray.h"

#include "base/clock.h"
#include "base/detached.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QStringList>

#include <cstdio>
#include <stdexcept>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int runGuard(const QStringList& args) {
    int releaseMs = 0;
    bool hangs = args.contains(QStringLiteral("--release-hangs"));
    bool fails = args.contains(QStringLiteral("--release-fails"));
    int limitMs = 5000;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--release-ms")) {
            releaseMs = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--limit-ms")) {
            limitMs = args[i + 1].toInt();
        }
    }
    auto clock = tarvel::Clock::system();
    auto release = [clock, releaseMs, hangs, fails]() -> QCoro::Task<void> {
        return [](std::shared_ptr<tarvel::Clock> c, int ms, bool hang, bool fail) -> QCoro::Task<void> {
            say(QStringLiteral("release started"));
            auto wait = c->sleep(std::chrono::milliseconds(hang ? 3600 * 1000 : ms));
            co_await wait;
            if (fail) {
                throw std::runtime_error("release broke");
            }
            say(QStringLiteral("release finished"));
        }(clock, releaseMs, hangs, fails);
    };
    static tarvel::TerminationGuard guard(
        [](const QString& line) { say(QStringLiteral("log: ") + line); },
        [](const QString& line) { say(QStringLiteral("warn: ") + line); }, release,
        std::chrono::milliseconds(limitMs));
    guard.install();
    if (args.contains(QStringLiteral("--dispose"))) {
        // A disposed guard leaves the signals to their default action.
        auto disposing = guard.dispose();
        tarvel::startDetached(std::move(disposing), QStringLiteral("dispose"));
    }
    say(QStringLiteral("ready: ") + guard.watchedSignals().join(QLatin1Char(',')));
    return QCoreApplication::exec();
}

QJsonObject describe(const QQuickWindow& window) {
    const QRect screen = window.screen() ? window.screen()->availableGeometry() : QRect();
    return {
        {"configured", tarvel::desktopWindowConfigured()},
        {"x", window.x()},
        {"y", window.y()},
        {"width", window.width()},
        {"height", window.height()},
        {"minWidth", window.minimumWidth()},
        {"minHeight", window.minimumHeight()},
        {"color", window.color().name(QColor::HexArgb)},
        {"title", window.title()},
        {"frameless", window.flags().testFlag(Qt::FramelessWindowHint)},
        {"visible", window.isVisible()},
        {"screenWidth", screen.width()},
        {"screenHeight", screen.height()},
    };
}

void printJson(const QJsonObject& object) {
    say(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QCoro::Task<void> probeWindow(QQuickWindow* window, QString title) {
    printJson({{"before", tarvel::desktopWindowConfigured()}});
    auto brand = tarvel::BrandConfig::builtIn();
    brand.windowTitle = title;
    auto configure = tarvel::configureDesktopWindow(brand);
    co_await configure;
    printJson(describe(*window));
    window->hide();
    auto raise = tarvel::raiseAppWindow();
    co_await raise;
    printJson({{"raisedVisible", window->isVisible()}});
}

int runWindow(const QStringList& args) {
    QQuickWindow window;
    tarvel::setAppWindow(&window);
    tarvel::startDetached(probeWindow(&window, args.value(0)), QStringLiteral("window probe"));
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    return QCoreApplication::exec();
}

QCoro::Task<void> probeTray(tarvel::QtTrayService* tray, QString icon) {
    auto setting = tray->setIcon(icon, false);
    co_await setting;
    auto clock = tarvel::Clock::system();
    // The icon stays at least 2 s, so that the system tray has docked it before the probe ends.
    for (int i = 0; i < 100 && (i < 20 || tray->icon()->geometry().isEmpty()); ++i) {
        auto pause = clock->sleep(std::chrono::milliseconds(100));
        co_await pause;
    }
    const QRect where = tray->icon()->geometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    printJson({{"tray", true},
               {"visible", tray->icon()->isVisible()},
               {"x", where.x()},
               {"y", where.y()},
               {"width", where.width()},
               {"screenWidth", screen.width()}});
    // This may run before the loop has started: the exit waits for the loop.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
}

int runTray(const QStringList& args) {
    tarvel::state::ProviderContainer container;
    const auto tray = container.read(tarvel::trayServiceProvider);
    auto* qtTray = dynamic_cast<tarvel::QtTrayService*>(tray.get());
    if (!qtTray) {
        printJson({{"tray", false}});
        return 0;
    }
    tarvel::startDetached(probeTray(qtTray, args.value(0)), QStringLiteral("tray probe"));
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    const QString mode = args.value(0);
    if (mode == QLatin1String("guard")) {
        QCoreApplication app(argc, argv);
        return runGuard(args.mid(1));
    }
    if (mode == QLatin1String("window")) {
        // No GPU here: the window renders in software.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QApplication app(argc, argv);
        return runWindow(args.mid(1));
    }
    if (mode == QLatin1String("tray")) {
        QApplication app(argc, argv);
        return runTray(args.mid(1));
    }
    std::fprintf(stderr, "usage: host_probe guard [options] | window TITLE | tray ICON\n");
    return 2;
}
