#include "ui/subscriptions/subscription_add_paste.h"

namespace tarvel {

SubscriptionPasteSource::SubscriptionPasteSource(ClipboardReader reader, QObject* parent)
    : QObject(parent), m_reader(std::move(reader)) {}

QVariant SubscriptionPasteSource::pastedText() const {
    const std::optional<QString> text = m_reader ? m_reader() : std::nullopt;
    return text ? QVariant(text->trimmed()) : QVariant();
}

} // namespace tarvel
