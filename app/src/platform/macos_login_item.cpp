#include "platform/macos_login_item.h"
#include "platform/plist_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace tarvel {

namespace {

std::optional<QString> processEnvironment(const QString& name) {
    const QByteArray key = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(key.constData())) {
        return std::nullopt;
    }
    return qEnvironmentVariable(key.constData());
}

// A property list holds no control characters; a path with one cannot be registered.
bool writable(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

MacosLoginItem::MacosLoginItem(QString agentsDir, QString executablePath, std::shared_ptr<ProcessRunner> runner,
                               MacosPlatformSettings settings, Environment environment)
    : m_agentsDir(std::move(agentsDir)), m_executablePath(std::move(executablePath)), m_runner(std::move(runner)),
      m_settings(std::move(settings)),
      m_environment(environment ? std::move(environment) : Environment(processEnvironment)) {}

QString MacosLoginItem::label() const {
    return m_settings.applicationId + QStringLiteral(".login");
}

QString MacosLoginItem::plistPath() const {
    return m_agentsDir + QLatin1Char('/') + label() + QStringLiteral(".plist");
}

QString MacosLoginItem::defaultAgentsDir(const QString& home) {
    return home + QStringLiteral("/Library/LaunchAgents");
}

std::optional<QString> MacosLoginItem::appBundlePathFor(const QString& executablePath) {
    QString path = executablePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'));
    const auto n = parts.size();
    if (n <= 3 || parts[n - 2] != QLatin1String("MacOS") || parts[n - 3] != QLatin1String("Contents")) {
        return std::nullopt;
    }
    const QString bundle = parts.mid(0, n - 3).join(QLatin1Char('/'));
    if (!bundle.endsWith(QLatin1String(".app"))) {
        return std::nullopt;
    }
    return bundle;
}

QString MacosLoginItem::xmlEscape(const QString& text) {
    return plistXmlEscaped(text);
}

QString MacosLoginItem::plistText(const QString& label, const QString& bundlePath) {
    QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"),
        QStringLiteral("<plist version=\"1.0\">"),
        QStringLiteral("<dict>"),
        QStringLiteral("  <key>Label</key>"),
        QStringLiteral("  ") + plistStringElement(label),
        QStringLiteral("  <key>ProgramArguments</key>"),
        QStringLiteral("  <array>"),
        QStringLiteral("    ") + plistStringElement(QStringLiteral("/usr/bin/open")),
        QStringLiteral("    ") + plistStringElement(QStringLiteral("-a")),
        QStringLiteral("    ") + plistStringElement(bundlePath),
        QStringLiteral("  </array>"),
        QStringLiteral("  <key>RunAtLoad</key>"),
        QStringLiteral("  <true/>"),
        QStringLiteral("  <key>ProcessType</key>"),
        QStringLiteral("  ") + plistStringElement(QStringLiteral("Interactive")),
        QStringLiteral("</dict>"),
        QStringLiteral("</plist>"),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QCoro::Task<bool> MacosLoginItem::isEnabled() {
    try {
        const auto bundle = appBundlePathFor(m_executablePath);
        if (!bundle) {
            co_return false;
        }
        QFile file(plistPath());
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            co_return false;
        }
        const QString text = QString::fromUtf8(file.read(1 << 20));
        co_return text.contains(plistStringElement(*bundle));
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> MacosLoginItem::enable() {
    const auto bundle = appBundlePathFor(m_executablePath);
    if (!bundle) {
        throw AutostartStateException("not running from an .app bundle \u2014 cannot register a login item");
    }
    if (!writable(*bundle)) {
        throw AutostartStateException("the application's path holds a control character \u2014 cannot register a login item");
    }
    if (!QDir().mkpath(m_agentsDir)) {
        throw std::runtime_error("cannot create " + m_agentsDir.toStdString());
    }
    QSaveFile file(plistPath());
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot write " + plistPath().toStdString() + ": " + file.errorString().toStdString());
    }
    file.write(plistText(label(), *bundle).toUtf8());
    if (!file.commit()) {
        throw std::runtime_error("cannot write " + plistPath().toStdString() + ": " + file.errorString().toStdString());
    }
    co_return;
}

QCoro::Task<std::optional<QString>> MacosLoginItem::userId() {
    if (const auto uid = m_environment(QStringLiteral("UID")); uid && !uid->isEmpty()) {
        co_return uid;
    }
    auto runner = m_runner;
    auto run = runner->run(m_settings.toolRequest(QStringLiteral("id"), {QStringLiteral("-u")}));
    const ProcessResult result = co_await run;
    // Only the output counts, whatever the exit code.
    const QString uid = QString::fromUtf8(result.standardOutput).trimmed();
    if (!result.started || uid.isEmpty()) {
        co_return std::nullopt;
    }
    co_return uid;
}

QCoro::Task<void> MacosLoginItem::disable() {
    const QString path = plistPath();
    const QString target = label();
    auto runner = m_runner;
    auto settings = m_settings;
    auto lookup = userId();
    const auto uid = co_await lookup;
    if (uid) {
        try {
            auto bootout = runner->run(settings.toolRequest(
                QStringLiteral("launchctl"), {QStringLiteral("bootout"), QStringLiteral("gui/") + *uid + QLatin1Char('/') + target}));
            co_await bootout;
        } catch (...) {
            // A job that is not loaded, or a launchctl that fails, leaves only the file to remove.
        }
    }
    if (QFileInfo::exists(path)) {
        QFile::remove(path);
    }
}

std::shared_ptr<AutostartService> autostartServiceFor() {
    auto settings = MacosPlatformSettings::forHost();
    return std::make_shared<MacosLoginItem>(MacosLoginItem::defaultAgentsDir(settings.home), settings.executablePath,
                                            QProcessRunner::shared(), settings);
}

} // namespace tarvel
