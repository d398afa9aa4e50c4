// The entitlements the bundle is signed with: exactly these keys, no more.

#include <QFile>
#include <QMap>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

/// The top-level dictionary of a property list of booleans, key to value; "<invalid>" marks a
/// value that is not a boolean.
QMap<QString, QString> booleanDictionary(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    QMap<QString, QString> entries;
    QString key;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const auto name = xml.name();
            if (depth == 3 && name == QLatin1String("key")) {
                key = xml.readElementText();
                --depth;
            } else if (depth == 3) {
                entries.insert(key, name == QLatin1String("true") || name == QLatin1String("false") ? name.toString()
                                                                                                  : QStringLiteral("<invalid>"));
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return entries;
}

TEST(Entitlements, TheShippedSigningHoldsTheTwoKeysAndDebugSigningAddsTheDebugger) {
    const QString dir = QStringLiteral(TARVEL_HOST_SOURCE_DIR);
    const QMap<QString, QString> shipped{
        {"com.apple.security.app-sandbox", "false"},
        {"com.apple.security.network.client", "true"},
    };
    EXPECT_EQ(booleanDictionary(dir + "/Tarvel.entitlements"), shipped);
    auto debug = shipped;
    // Lets a debugger attach and read the process: never in a shipped build.
    debug.insert("com.apple.security.get-task-allow", "true");
    EXPECT_EQ(booleanDictionary(dir + "/Tarvel-Debug.entitlements"), debug);
}

} // namespace
