#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace tarvel::host {

/// The main interface file: which classes AppKit instantiates and the main window's initial frame.
struct MainInterface {
    QString delegateClass;
    QString windowClass;
    QString title;
    QRect frame;
    bool visibleAtLaunch = true;
};

/// The interface file bundled with the host.
inline constexpr const char* kMainInterfacePath = ":/macos/MainMenu.json";

/// Reads an interface file; none, with `error` set, when it is missing or malformed.
[[nodiscard]] std::optional<MainInterface> readMainInterface(const QString& path, QString* error);

} // namespace tarvel::host
