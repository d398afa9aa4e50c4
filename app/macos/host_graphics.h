#pragma once

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace tarvel::host {

/// How the host draws, set before its application object is made; the benchmarks' bare window
/// takes the same, so that the two are measured alike.
inline void prepareHostGraphics() {
    // QML runs in the interpreter: the screens' logic is C++ and their bindings are compiled ahead,
    // so what the JIT would compile is short, while each function it compiles changes page
    // protections, which every core must catch up with. On a virtual machine that held the
    // window for over 30 ms while the shell was built. The environment can still say otherwise.
    if (!qEnvironmentVariableIsSet("QV4_FORCE_INTERPRETER")) {
        qputenv("QV4_FORCE_INTERPRETER", "1");
    }
#ifndef Q_OS_MACOS
    // Elsewhere the host draws with Qt Quick's own software renderer: a display without a GPU
    // (Xvfb) would otherwise get OpenGL through llvmpipe, whose shader compiler costs some 65 MB
    // and part of the start-up. The screens use no shaders. QT_QUICK_BACKEND still decides.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
#endif
}

} // namespace tarvel::host
