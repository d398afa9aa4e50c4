#include "platform/app_icons.h"

#include "base/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <cstring>

namespace tarvel {

namespace {

constexpr std::array<unsigned char, 8> kPngSignature{137, 80, 78, 71, 13, 10, 26, 10};

int pixelSizeOf(const QByteArray& type) {
    static const QHash<QByteArray, int> sizes{
        {"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic04", 16}, {"ic05", 32}, {"ic11", 32},  {"ic12", 64},
        {"ic13", 256}, {"ic14", 512}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}};
    return sizes.value(type, 0);
}

quint32 bigEndian32(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// A usable icon file name: trimmed, ".icns" appended when missing; none when empty or when it
// holds a "/" (a name is a file of the bundle's resources, never a path out of it).
std::optional<QString> normaliseIconName(const QString& raw) {
    QString name = raw.trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    if (!name.toLower().endsWith(QLatin1String(".icns"))) {
        name += QStringLiteral(".icns");
    }
    return name;
}

std::optional<QString> singleIcnsIn(const QString& resources) {
    const QFileInfoList files = QDir(resources).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    std::optional<QString> found;
    int count = 0;
    for (const QFileInfo& f : files) {
        if (f.isSymLink() || !f.filePath().toLower().endsWith(QLatin1String(".icns"))) {
            continue;
        }
        ++count;
        found = f.fileName();
    }
    return count == 1 ? found : std::nullopt;
}

} // namespace

std::optional<QByteArray> pngFromIcns(const QByteArray& bytes) {
    if (bytes.size() < 8 || !bytes.startsWith("icns")) {
        return std::nullopt;
    }
    const qsizetype end = std::clamp<qsizetype>(static_cast<qsizetype>(bigEndian32(bytes, 4)), 8, bytes.size());
    qsizetype offset = 8;
    qsizetype bestOffset = -1;
    qsizetype bestLength = 0;
    int bestSize = 0;
    while (offset + 8 <= end) {
        const qsizetype length = static_cast<qsizetype>(bigEndian32(bytes, offset + 4));
        if (length < 8 || offset + length > end) {
            break;
        }
        const int size = pixelSizeOf(bytes.mid(offset, 4));
        if (size > 0 && length >= 16 &&
            std::memcmp(bytes.constData() + offset + 8, kPngSignature.data(), kPngSignature.size()) == 0) {
            const bool take = bestOffset < 0 || (bestSize >= 64 && size >= 64 && size < bestSize) ||
                              (bestSize < 64 && size > bestSize);
            if (take) {
                bestOffset = offset + 8;
                bestLength = length - 8;
                bestSize = size;
            }
        }
        offset += length;
    }
    if (bestOffset < 0) {
        return std::nullopt;
    }
    return QByteArray(bytes.constData() + bestOffset, bestLength);
}

MacosAppIcons::MacosAppIcons(MacosPlatformSettings settings, std::shared_ptr<ProcessRunner> runner, int targetSize)
    : m_settings(std::move(settings)), m_runner(std::move(runner)), m_targetSize(targetSize) {}

QCoro::Task<std::optional<QByteArray>> MacosAppIcons::iconPng(QString bundlePath) {
    auto it = m_memo.find(bundlePath);
    if (it == m_memo.end()) {
        it = m_memo.insert(bundlePath, SharedTask<std::optional<QByteArray>>::start(read(bundlePath)));
    }
    auto pending = it.value();
    auto waiting = pending->get();
    auto result = co_await waiting;
    co_return result;
}

QCoro::Task<std::optional<QString>> MacosAppIcons::iconFileName(QString bundlePath) {
    const QString resources = bundlePath + QStringLiteral("/Contents/Resources");
    const QString plistPath = bundlePath + QStringLiteral("/Contents/Info.plist");
    std::optional<QString> name;
    // The files are read on a worker: a bundle may sit on a slow or network volume, and a screen
    // asks for many icons at once.
    auto readingPlist = runOnWorker([plistPath]() -> std::optional<QByteArray> {
        QFile plist(plistPath);
        if (!plist.exists() || !plist.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return plist.readAll();
    });
    const std::optional<QByteArray> plistBytes = co_await readingPlist;
    if (plistBytes) {
        const QByteArray& bytes = *plistBytes;
        if (bytes.size() >= 8 && bytes.startsWith("bplist0")) {
            const QStringList arguments{QStringLiteral("-extract"), QStringLiteral("CFBundleIconFile"),
                                        QStringLiteral("raw"), QStringLiteral("-o"), QStringLiteral("-"), plistPath};
            const ProcessRequest request = m_settings.toolRequest(QStringLiteral("plutil"), arguments);
            auto running = m_runner->run(request);
            const ProcessResult result = co_await running;
            if (result.ok()) {
                name = normaliseIconName(QString::fromUtf8(result.standardOutput));
            }
        } else {
            static const QRegularExpression key(
                QStringLiteral("<key>\\s*CFBundleIconFile\\s*</key>\\s*<string>([^<]*)</string>"),
                QRegularExpression::CaseInsensitiveOption);
            const auto match = key.match(QString::fromUtf8(bytes));
            if (match.hasMatch()) {
                name = normaliseIconName(match.captured(1));
            }
        }
    }
    if (!name) {
        auto listing = runOnWorker([resources] { return singleIcnsIn(resources); });
        name = co_await listing;
    }
    co_return name;
}

QCoro::Task<std::optional<QByteArray>> MacosAppIcons::read(QString bundlePath) {
    try {
        auto naming = iconFileName(bundlePath);
        const auto name = co_await naming;
        if (!name) {
            co_return std::nullopt;
        }
        auto reading = runOnWorker([path = bundlePath + QStringLiteral("/Contents/Resources/") + *name]()
                                       -> std::optional<QByteArray> {
            QFile icon(path);
            if (!icon.exists() || !icon.open(QIODevice::ReadOnly)) {
                return std::nullopt;
            }
            return pngFromIcns(icon.readAll());
        });
        auto png = co_await reading;
        co_return png;
    } catch (...) {
        co_return std::nullopt;
    }
}

std::shared_ptr<AppIconReader> appIconReaderFor(const MacosPlatformSettings& platform) {
    return std::make_shared<MacosAppIcons>(platform);
}

} // namespace tarvel
