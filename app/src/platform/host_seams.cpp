#include "platform/host_seams.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tarvel {

QCoro::Task<bool> detectConflictingVpn() {
    co_return false;
}

QString resolveDnsttExePath(const std::optional<QString>& dnsttBin, const QString& executableDir) {
    if (dnsttBin && !dnsttBin->isEmpty() && QFileInfo(*dnsttBin).isFile()) {
        return *dnsttBin;
    }
    return executableDir + QStringLiteral("/dnstt-client.exe");
}

QString resolveDnsttExePath() {
    std::optional<QString> fromEnv;
    if (qEnvironmentVariableIsSet("DNSTT_BIN")) {
        fromEnv = qEnvironmentVariable("DNSTT_BIN");
    }
    return resolveDnsttExePath(fromEnv, QCoreApplication::applicationDirPath());
}

} // namespace tarvel
