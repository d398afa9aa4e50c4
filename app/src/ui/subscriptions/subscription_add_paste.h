#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tarvel {

/// The clipboard's plain text, empty when it holds none (`clipboardReaderProvider`).
using ClipboardTextReader = std::function<QString()>;

/// The add dialog's paste button's source: the clipboard's text, trimmed.
class SubscriptionPasteSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the add dialog's flow")

public:
    SubscriptionPasteSource(ClipboardTextReader reader, QObject* parent = nullptr);

    /// The clipboard's text without surrounding white space and line breaks; null when the
    /// clipboard holds no text.
    Q_INVOKABLE QVariant pastedText() const;

private:
    ClipboardTextReader m_reader;
};

} // namespace tarvel
