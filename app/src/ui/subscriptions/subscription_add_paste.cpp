/*
 * Reads the clipboard through the given function on each call, so QML gets its current text.
 */
#include "ui/subscriptions/subscription_add_paste.h"

namespace tarvel {

SubscriptionPasteSource::SubscriptionPasteSource(ClipboardTextReader reader, QObject* parent)
    : QObject(parent), m_reader(std::move(reader)) {}

QVariant SubscriptionPasteSource::pastedText() const {
    // Emptiness is tested before trimming: "" gives an invalid QVariant, while "  " gives an empty
    // string.
    const QString text = m_reader ? m_reader() : QString();
    return text.isEmpty() ? QVariant() : QVariant(text.trimmed());
}

} // namespace tarvel
