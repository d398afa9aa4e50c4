/*
 * Turns the interface file's JSON into a MainInterface, reading all the fields first and testing
 * them together at the end.
 */
#include "main_interface.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvel::host {

// `error` must point to a string, since both failure paths write through it.
std::optional<MainInterface> readMainInterface(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1 (%2)").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    // After a failed parse the document is null and its object empty, so the lookups give empty
    // strings and zeros until the test below.
    const QJsonObject root = document.object();
    const QJsonObject window = root.value(QLatin1String("mainWindow")).toObject();
    const QJsonObject frame = window.value(QLatin1String("frame")).toObject();
    MainInterface result{
        root.value(QLatin1String("delegate")).toString(),
        window.value(QLatin1String("class")).toString(),
        window.value(QLatin1String("title")).toString(),
        QRect(frame.value(QLatin1String("x")).toInt(), frame.value(QLatin1String("y")).toInt(),
              frame.value(QLatin1String("width")).toInt(), frame.value(QLatin1String("height")).toInt()),
        window.value(QLatin1String("visibleAtLaunch")).toBool(true),
    };
    // A frame is empty when its width or height is 0 or less: a width of 800 without a height
    // gives 800 x 0 and is refused. A missing title passes as an empty string.
    if (parse.error != QJsonParseError::NoError || result.delegateClass.isEmpty() || result.windowClass.isEmpty() ||
        result.frame.isEmpty()) {
        *error = QStringLiteral("%1 does not name a delegate, a window class and a frame").arg(path);
        return std::nullopt;
    }
    return result;
}

} // namespace tarvel::host
