/*
 * Parses the version asset and checks it in steps, each failure ending in an exception, so a
 * returned value has a non-empty version.
 */
#include "data/application/app_version_info.h"

#include "data/stores/json/json_files.h"

namespace tarvel {

AppVersionInfo AppVersionInfo::fromAsset(const QByteArray& text) {
    auto document = json_files::decode(text.toStdString());
    if (!document || !document->is_object()) {
        throw AppVersionError("Invalid assets/app_version.json: expected JSON object");
    }
    auto version = document->find("version");
    // The order matters: the iterator is dereferenced only once the key is found.
    if (version == document->end() || !version->is_string() || version->get<std::string>().empty()) {
        throw AppVersionError("Invalid assets/app_version.json: missing version");
    }
    return AppVersionInfo{QString::fromStdString(version->get<std::string>())};
}

} // namespace tarvel
