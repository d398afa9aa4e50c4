#pragma once

#include "base/shared_task.h"
#include "platform/macos_platform_settings.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarvel {

/// An application's icon as PNG bytes.
class AppIconReader {
public:
    virtual ~AppIconReader() = default;
    /// PNG bytes of the bundle's icon, or none; never fails.
    virtual QCoro::Task<std::optional<QByteArray>> iconPng(QString bundlePath) = 0;
};

/// Reads a bundle's icon file and takes a PNG image out of the ICNS container. Each bundle path
/// is read at most once for the life of the reader; concurrent requests share the pending read.
class MacosAppIcons final : public AppIconReader {
public:
    explicit MacosAppIcons(MacosPlatformSettings settings = MacosPlatformSettings::forHost(),
                           std::shared_ptr<ProcessRunner> runner = QProcessRunner::shared(), int targetSize = 64);
    QCoro::Task<std::optional<QByteArray>> iconPng(QString bundlePath) override;
    [[nodiscard]] int targetSize() const { return m_targetSize; }

    /// The icon file name that the bundle names (normalised to end in ".icns"), or none.
    QCoro::Task<std::optional<QString>> iconFileName(QString bundlePath);

private:
    QCoro::Task<std::optional<QByteArray>> read(QString bundlePath);

    MacosPlatformSettings m_settings;
    std::shared_ptr<ProcessRunner> m_runner;
    int m_targetSize;
    QHash<QString, std::shared_ptr<SharedTask<std::optional<QByteArray>>>> m_memo;
};

/// This host's icon reader (target size 64, empty memo), running `platform`'s tools.
std::shared_ptr<AppIconReader> appIconReaderFor(const MacosPlatformSettings& platform = MacosPlatformSettings::forHost());

/// The PNG image of an ICNS file: the smallest of at least 64 pixels, else the largest; none when
/// the file holds no PNG entry or is not an ICNS file.
std::optional<QByteArray> pngFromIcns(const QByteArray& bytes);

} // namespace tarvel
