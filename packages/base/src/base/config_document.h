#pragma once

#include "base/yaml_json.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>

namespace tarvel {

/// A configuration text and, once read, its parsed form. A large subscription takes tens of
/// milliseconds to parse, so it is read once per connect on a worker and the steps after it share
/// the one read-only tree. Copies share the tree; the last copy frees it on a worker too, since
/// freeing a large tree costs milliseconds as well.
class ConfigDocument {
public:
    ConfigDocument() = default;
    /// The text, not read yet.
    explicit ConfigDocument(QString text);

    /// Reads `text` on a worker. Never fails: a text that does not parse gives a read document
    /// without a root and with the reader's complaint.
    [[nodiscard]] static QCoro::Task<ConfigDocument> read(QString text);

    /// This document read here and now when it was not read yet; for work already on a worker.
    [[nodiscard]] ConfigDocument parsed() const;

    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] bool isParsed() const { return m_parsed; }
    /// The parsed value (JSON null for an empty text); none when not read yet or unreadable.
    [[nodiscard]] const Json* root() const { return m_root.get(); }
    /// The parsed value to change (JSON null when there is none): moved out when no other copy
    /// shares the tree, copied otherwise. For work on a worker.
    [[nodiscard]] Json takeRoot() &&;
    /// Why the text did not parse; empty otherwise.
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    QString m_text;
    bool m_parsed = false;
    std::shared_ptr<const Json> m_root;
    std::string m_error;
};

/// Frees a value on the document thread: for a large tree dropped on the event loop.
void releaseOnWorker(Json value);

} // namespace tarvel
