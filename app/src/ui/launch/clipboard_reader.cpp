/*
 * Provides a function, not a text, so the clipboard is read at each call; a missing clipboard
 * object gives empty text.
 */
#include "ui/launch/clipboard_reader.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tarvel {

const state::Provider<ClipboardReader> clipboardReaderProvider{
    "clipboardReaderProvider", [](state::Ref) {
        return ClipboardReader([]() -> QString {
            QClipboard* clipboard = QGuiApplication::clipboard();
            return clipboard ? clipboard->text() : QString();
        });
    }};

} // namespace tarvel
