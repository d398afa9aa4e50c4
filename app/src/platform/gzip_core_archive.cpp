#include "platform/gzip_core_archive.h"

#include <zlib.h>

namespace tarvel {

QByteArray gunzipCoreArchive(const QByteArray& archive, qint64 maxBytes) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        throw CoreArchiveError("the core archive could not be unpacked: zlib failed to start");
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.constData()));
    zs.avail_in = static_cast<uInt>(archive.size());
    QByteArray out;
    char buffer[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            break;
        }
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - zs.avail_out));
        if (out.size() > maxBytes) {
            inflateEnd(&zs);
            throw CoreArchiveError("the core archive unpacks to more than any core executable");
        }
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_BUF_ERROR; // the input ended before the stream did
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        throw CoreArchiveError("the core archive is not a complete gzip stream");
    }
    return out;
}

} // namespace tarvel
