#pragma once

#include "base/yaml_json.h"
#include "state/provider_container.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace tarvel::test {

/// A temporary support folder with small helpers to plant and inspect the stores' files.
class StoreFolder {
public:
    StoreFolder();

    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString file(const QString& name) const { return m_dir.filePath(name); }

    void write(const QString& name, const QByteArray& bytes) const;
    void writeJson(const QString& name, const Json& value) const { write(name, QByteArray::fromStdString(value.dump())); }
    [[nodiscard]] bool exists(const QString& name) const;
    [[nodiscard]] QByteArray read(const QString& name) const;
    /// The file's JSON, none when it is missing or does not parse.
    [[nodiscard]] std::optional<Json> readJson(const QString& name) const;
    /// The permission bits of the file (0600, 0644, ...).
    [[nodiscard]] unsigned mode(const QString& name) const;
    void setMode(const QString& name, unsigned mode) const;

private:
    QTemporaryDir m_dir;
};

/// A graph whose application support folder is `dir`, with the other overrides given.
[[nodiscard]] state::ProviderContainer containerOn(const StoreFolder& dir, std::vector<state::Override> overrides = {});

} // namespace tarvel::test
