#include "platform/macos_device_model_reader.h"

#include <QSet>

namespace tarvel {

MacosDeviceModelReader::MacosDeviceModelReader(std::shared_ptr<ProcessRunner> runner, MacosPlatformSettings settings)
    : m_runner(std::move(runner)), m_settings(std::move(settings)) {}

QCoro::Task<std::optional<QString>> MacosDeviceModelReader::read() {
    auto runner = m_runner;
    auto request = m_settings.toolRequest(QStringLiteral("sysctl"), {QStringLiteral("-n"), QStringLiteral("hw.model")},
                                          std::chrono::seconds(10));
    try {
        auto run = runner->run(std::move(request));
        const ProcessResult result = co_await run;
        if (!result.ok()) {
            co_return std::nullopt;
        }
        co_return sanitizeDeviceModel(QString::fromUtf8(result.standardOutput));
    } catch (...) {
        co_return std::nullopt;
    }
}

std::optional<QString> sanitizeDeviceModel(const std::optional<QString>& model) {
    if (!model) {
        return std::nullopt;
    }
    QString text;
    text.reserve(model->size());
    bool lastSpace = false;
    for (QChar c : *model) {
        // Control characters, white space and anything outside printable ASCII become one space.
        const bool keep = c.unicode() > 32 && c.unicode() < 127;
        if (keep) {
            text += c;
            lastSpace = false;
        } else if (!lastSpace) {
            text += QLatin1Char(' ');
            lastSpace = true;
        }
    }
    text = text.trimmed();
    static const QSet<QString> placeholders = {
        QStringLiteral("system product name"), QStringLiteral("system manufacturer"),
        QStringLiteral("to be filled by o.e.m."), QStringLiteral("default string"), QStringLiteral("none"),
    };
    if (text.isEmpty() || placeholders.contains(text.toLower())) {
        return std::nullopt;
    }
    if (text.size() <= 64) {
        return text;
    }
    return text.left(64).trimmed();
}

std::shared_ptr<DeviceModelReader> deviceModelReaderFor() {
    return std::make_shared<MacosDeviceModelReader>(QProcessRunner::shared(), MacosPlatformSettings::forHost());
}

} // namespace tarvel
