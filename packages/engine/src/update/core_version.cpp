#include "update/core_version.h"

#include <QRegularExpression>

namespace tarvel {

std::optional<CoreSemver> parseSemver(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^v?(\\d+)\\.(\\d+)\\.(\\d+)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    CoreSemver parts{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        parts[i] = match.captured(i + 1).toInt(&ok);
        if (!ok) {
            return std::nullopt; // a number too large to compare
        }
    }
    return parts;
}

std::optional<int> compareCoreVersions(const QString& a, const QString& b) {
    const auto left = parseSemver(a);
    const auto right = parseSemver(b);
    if (!left || !right) {
        return std::nullopt;
    }
    for (int i = 0; i < 3; ++i) {
        if ((*left)[i] != (*right)[i]) {
            return (*left)[i] < (*right)[i] ? -1 : 1;
        }
    }
    return 0;
}

bool isCoreVersionSupported(const QString& version) {
    const auto order = compareCoreVersions(version, kMinimumCoreVersion);
    return !order || *order >= 0;
}

bool isSemver(const QString& text) {
    return parseSemver(text).has_value();
}

bool isValidCoreVersionName(const QString& version) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]+\\z"));
    return version != QStringLiteral(".") && version != QStringLiteral("..") && pattern.match(version).hasMatch();
}

} // namespace tarvel
