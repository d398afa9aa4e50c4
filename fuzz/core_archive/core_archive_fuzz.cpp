// A downloaded core archive (ZIP) and the shipped one (gzip), unpacked as the installers do.
// Input: the archive bytes, tried as both.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "platform/gzip_core_archive.h"
#include "update/core_archive.h"

#include <QDir>

using namespace tarvel;

TARVEL_FUZZ_TARGET(core_archive) {
    tarvel::fuzz::ensureApplication();
    // Small caps keep a bomb's output, which the caps exist for, within the fuzzer's memory.
    constexpr qint64 kCap = 4 * 1024 * 1024;
    try {
        (void)gunzipCoreArchive(input, kCap);
    } catch (const CoreArchiveError&) {
    }
    const QString base = tarvel::fuzz::scratchDir(QStringLiteral("stage"));
    try {
        const QString staged = stageCoreExecutable(input, base, kCap, QStringLiteral("https://example.test/core.zip"));
        QDir(staged).removeRecursively();
    } catch (const std::exception&) {
    }
}
