// sample_apps ROOT
//   Writes a few application bundles under ROOT as a Mac lays them out: "Applications" (one in its
//   "Utilities" subfolder), "System/Applications" and "Users/user/Applications". Their icons are
//   ICNS files holding PNG images (64 and 128 pixels), named in each of the ways a bundle names
//   its icon: an XML property list with or without ".icns", a binary property list, the one
//   ".icns" file of a bundle without a property list, and none at all. The same name in two
//   folders shows how the screen tells them apart. Writes ROOT/.complete last.

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <utility>

namespace {

// Builds a folder tree of small application bundles whose icons are found in different ways. main
// walks a fixed table and hands each row to makeBundle, which writes an executable stub, then a
// property list if the row's IconNaming asks for one, then the icon file. The icon's bytes come
// from png, which paints one size, and icns, which packs two sizes behind big-endian lengths.
// Files go through write, which creates missing folders. The first failure ends the run before the
// marker file is written.
enum class IconNaming { xmlPlain, xmlWithExtension, binaryPlist, onlyFile, none };

// One row of the table in main. iconFile includes its extension; it is empty when naming is none,
// and colour is then unused because no icon is drawn.
struct SampleApp {
    const char* folder; // under the root
    const char* name;   // the bundle's name without ".app"
    const char* iconFile;
    IconNaming naming;
    QColor colour;
};

// Puts the most significant byte first, whatever the machine's own order, as ICNS lengths need:
// 264 (0x108) becomes 00 00 01 08.
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

QByteArray png(const SampleApp& app, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved, so all drawing is finished
        // by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Measures scale with size so that both images look alike: at 64 pixels the margin is 3.84
        // and the tile 56.32 wide.
        const qreal inset = size * 0.06;
        QPainterPath tile;
        tile.addRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size * 0.22, size * 0.22);
        painter.fillPath(tile, app.colour);
        painter.setPen(Qt::NoPen);
        painter.setBrush(app.colour.lighter(150));
        painter.drawEllipse(QRectF(size * 0.30, size * 0.30, size * 0.40, size * 0.40));
        QFont font = painter.font();
        font.setPixelSize(size / 3);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(app.colour.darker(220));
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::fromUtf8(app.name).left(1));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each PNG follows a four-letter type and a length that counts those eight header bytes too, so
// 1000 bytes of PNG give 1008. The file's own header counts itself in the same way.
QByteArray icns(const SampleApp& app) {
    QByteArray body;
    for (const auto& [type, size] : {std::pair{"icp6", 64}, std::pair{"ic07", 128}}) {
        const QByteArray data = png(app, size);
        body += QByteArray(type) + be32(quint32(data.size() + 8)) + data;
    }
    return QByteArray("icns") + be32(quint32(body.size() + 8)) + body;
}

// iconName goes in unescaped, so it must hold no character that XML reserves, such as & or <.
QByteArray xmlPlist(const QString& iconName) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n<dict>\n"
                          "  <key>CFBundleIconFile</key>\n  <string>%1</string>\n"
                          "</dict>\n</plist>\n")
        .arg(iconName)
        .toUtf8();
}

// A binary property list of one dictionary {CFBundleIconFile: name}; the name is short ASCII.
QByteArray binaryPlist(const QByteArray& name) {
    QByteArray out("bplist00");
    // Each offset is taken just before its object is appended. The dictionary starts at 8, the key
    // at 11 and the name at 30; with the name "Quill" the offset table starts at 36.
    const auto dict = static_cast<char>(out.size());
    // One entry, whose key is object 1 and whose value is object 2 of the offset table.
    out += QByteArray::fromHex("d10102");
    const auto key = static_cast<char>(out.size());
    out += QByteArray::fromHex("5f1010") + QByteArray("CFBundleIconFile");
    const auto value = static_cast<char>(out.size());
    // The low four bits hold the length, so "Quill" gives 0x55. The name may have at most 14
    // characters, since 15 there means that a separate length follows, as it does for the key.
    out += char(0x50 | name.size()) + name;
    const auto offsetTable = static_cast<char>(out.size());
    // The order here numbers the objects: 0 the dictionary, 1 the key, 2 the name.
    out += dict;
    out += key;
    out += value;
    // The closing 32 bytes: offsets and object references are one byte wide, there are three
    // objects, object 0 is the root, and the last eight bytes give the table's position.
    out += QByteArray(6, '\0') + char(1) + char(1);
    out += QByteArray::fromHex("0000000000000003") + QByteArray::fromHex("0000000000000000");
    out += QByteArray(7, '\0') + offsetTable;
    return out;
}

// Replaces an existing file. If mkpath fails, open fails after it, so its result is not checked
// here. Empty bytes count as success.
bool write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool makeBundle(const QString& root, const SampleApp& app) {
    const QString contents = root + QLatin1Char('/') + QString::fromUtf8(app.folder) + QLatin1Char('/') +
                             QString::fromUtf8(app.name) + QStringLiteral(".app/Contents");
    if (!write(contents + QStringLiteral("/MacOS/") + QString::fromUtf8(app.name), "#!/bin/sh\n")) {
        return false;
    }
    const QString iconFile = QString::fromUtf8(app.iconFile);
    switch (app.naming) {
    case IconNaming::xmlPlain:
        // completeBaseName drops the last extension: the list says "AppIcon" while the file in
        // Resources stays "AppIcon.icns".
        if (!write(contents + QStringLiteral("/Info.plist"), xmlPlist(QFileInfo(iconFile).completeBaseName()))) {
            return false;
        }
        break;
    case IconNaming::xmlWithExtension:
        if (!write(contents + QStringLiteral("/Info.plist"), xmlPlist(iconFile))) {
            return false;
        }
        break;
    case IconNaming::binaryPlist:
        if (!write(contents + QStringLiteral("/Info.plist"), binaryPlist(QFileInfo(iconFile).completeBaseName().toLatin1()))) {
            return false;
        }
        break;
    case IconNaming::onlyFile:
    case IconNaming::none:
        break;
    }
    // With an empty iconFile there is no file to write, so only the folder is made.
    if (app.naming == IconNaming::none) {
        return QDir().mkpath(contents + QStringLiteral("/Resources"));
    }
    return write(contents + QStringLiteral("/Resources/") + iconFile, icns(app));
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before png can draw text with a font.
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: sample_apps ROOT\n");
        return 2;
    }
    const QString root = args[1];
    const SampleApp apps[] = {
        {"Applications", "Atlas Browser", "AppIcon.icns", IconNaming::xmlPlain, QColor(0x2f, 0x6f, 0xd6)},
        {"Applications", "Harbor Mail", "HarborMail.icns", IconNaming::xmlWithExtension, QColor(0x1f, 0x9e, 0x8a)},
        {"Applications", "Quill Notes", "Quill.icns", IconNaming::binaryPlist, QColor(0xe0, 0xa1, 0x2b)},
        {"Applications", "Sketchpad", "", IconNaming::none, QColor()},
        {"Applications/Utilities", "Gauge", "Gauge.icns", IconNaming::onlyFile, QColor(0x7a, 0x55, 0xc8)},
        {"Users/user/Applications", "Atlas Browser", "AppIcon.icns", IconNaming::xmlPlain, QColor(0xc8, 0x4b, 0x4b)},
        {"System/Applications", "Calculator", "AppIcon.icns", IconNaming::xmlPlain, QColor(0x55, 0x5b, 0x66)},
        {"System/Applications", "Books", "AppIcon.icns", IconNaming::xmlPlain, QColor(0xe8, 0x74, 0x2c)},
    };
    for (const SampleApp& sample : apps) {
        if (!makeBundle(root, sample)) {
            std::fprintf(stderr, "sample_apps: cannot write %s\n", sample.name);
            return 1;
        }
    }
    // Reached only after each bundle was written, so a run that fails does not create the marker.
    return write(root + QStringLiteral("/.complete"), {}) ? 0 : 1;
}
