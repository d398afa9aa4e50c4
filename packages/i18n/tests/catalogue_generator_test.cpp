#include "i18n/fixture_catalogue.h"

#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvel {
namespace {

struct GeneratorRun {
    int exitCode = -1;
    QString errors;
    bool wroteHeader = false;
    bool wroteSource = false;
    QByteArray source;
};

GeneratorRun runGenerator(const QStringList& files) {
    QTemporaryDir out;
    const QString header = out.filePath("out.h");
    const QString source = out.filePath("out.cpp");
    QStringList args = {"--header", header, "--source", source};
    for (const auto& f : files) {
        args << QDir(TARVEL_I18N_FIXTURES).filePath(f);
    }
    QProcess process;
    process.start(TARVEL_I18N_GENERATOR, args);
    GeneratorRun run;
    if (!process.waitForFinished(30000)) {
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    run.wroteHeader = QFileInfo::exists(header);
    run.wroteSource = QFileInfo::exists(source);
    QFile file(source);
    if (file.open(QIODevice::ReadOnly)) {
        run.source = file.readAll();
    }
    return run;
}

struct Refusal {
    QStringList files;
    const char* expected;
};

TEST(CatalogueGenerator, RefusesEveryFaultyCatalogueAndWritesNothing) {
    const Refusal refusals[] = {
        {{"refusals/missing_language.json"}, "connect: missing language \"ru\""},
        {{"refusals/placeholders_differ.json"}, "viaExit: placeholders differ between languages: en {name}, ru {}"},
        {{"refusals/unknown_placeholder.json"}, "viaExit: unknown placeholder {name}"},
        {{"refusals/unused_placeholder.json"}, "measuredAgo: unused parameter minutes"},
        {{"refusals/duplicate_key_in_file.json"}, "connect: duplicate key in one object"},
        {{"refusals/duplicate_key_a.json", "refusals/duplicate_key_b.json"},
         "duplicate_key_b.json: disconnect: duplicate key (also in duplicate_key_a.json)"},
        {{"refusals/english_no_break_space.json"}, "notProtected: no-break space in the English text"},
        {{"refusals/raw_no_break_space.json"}, "raw_no_break_space.json: holds a raw no-break space"},
        {{"refusals/malformed_placeholder.json"}, "viaExit: malformed placeholder in \"en\": unclosed"},
        // Every key is also a member of the QML singleton.
        {{"refusals/qml_reserved_key.json"}, "property: key must be a lowerCamelCase identifier and not a reserved word"},
    };
    for (const auto& r : refusals) {
        const auto run = runGenerator(r.files);
        EXPECT_EQ(run.exitCode, 1) << r.files.join(' ').toStdString() << "\n" << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(r.expected)))
            << "expected \"" << r.expected << "\" in:\n" << run.errors.toStdString();
        EXPECT_FALSE(run.wroteHeader || run.wroteSource) << r.files.join(' ').toStdString();
    }
}

TEST(CatalogueGenerator, AcceptsTheShippedAndTheFixtureCatalogues) {
    QStringList shipped;
    for (const auto& name : QDir(TARVEL_I18N_MESSAGES).entryList({"*.json"}, QDir::Files, QDir::Name)) {
        shipped << QDir(TARVEL_I18N_MESSAGES).filePath(name);
    }
    ASSERT_FALSE(shipped.isEmpty());
    const auto ok = runGenerator(shipped);
    EXPECT_EQ(ok.exitCode, 0) << ok.errors.toStdString();

    // The generated source keeps every non-ASCII character as a visible escape.
    const auto fixture = runGenerator({"catalogue/sample.json"});
    ASSERT_EQ(fixture.exitCode, 0) << fixture.errors.toStdString();
    EXPECT_TRUE(fixture.source.contains("\\u00A0"));
    for (char c : fixture.source) {
        ASSERT_GE(static_cast<unsigned char>(c), 0x0A);
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "non-ASCII byte in generated source";
    }
}

TEST(CatalogueGenerator, GeneratedAccessorsKeepTextsByteForByte) {
    const i18n_test::FixtureCatalogueEn en;
    const i18n_test::FixtureCatalogueRu ru;
    EXPECT_EQ(en.localeName(), "en");
    EXPECT_EQ(ru.localeName(), "ru");

    // "Не", a no-break space, "защищено".
    EXPECT_EQ(ru.statusNotProtected().toUtf8(),
              QByteArray("\xD0\x9D\xD0\xB5\xC2\xA0\xD0\xB7\xD0\xB0\xD1\x89\xD0\xB8\xD1\x89\xD0\xB5\xD0\xBD\xD0\xBE"));
    EXPECT_EQ(en.statusNotProtected(), "Not protected");

    // Two semantic keys, two English words, one Russian word.
    EXPECT_NE(en.statusSecured(), en.statusConnected());
    EXPECT_EQ(ru.statusSecured(), ru.statusConnected());

    // Typed values in each language's own place, integers without grouping.
    EXPECT_EQ(en.deviceInUse(QStringLiteral("MacBook"), 12345),
              QString::fromUtf8("This subscription is already in use by \xE2\x80\x9CMacBook\xE2\x80\x9D \xE2\x80\x94 "
                                "\xE2\x84\x96" "12345 in your provider's account."));
    EXPECT_EQ(ru.deviceInUse(QStringLiteral("MacBook"), 3).toUtf8(),
              QByteArray("\xD0\x9F\xD0\xBE\xD0\xB4\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBA\xD1\x83 \xD0\xB7\xD0\xB0\xD0\xBD\xD1\x8F"
                         "\xD0\xBB\xD0\xBE \xD1\x83\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD1\x81\xD1\x82\xD0\xB2\xD0\xBE "
                         "\xC2\xAB" "MacBook\xC2\xBB \xE2\x80\x94 \xE2\x84\x96" "3 \xD0\xB2\xC2\xA0\xD0\xBA\xD0\xB0\xD0\xB1"
                         "\xD0\xB8\xD0\xBD\xD0\xB5\xD1\x82\xD0\xB5 \xD0\xBF\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB0\xD0\xB9\xD0\xB4"
                         "\xD0\xB5\xD1\x80\xD0\xB0."));
    EXPECT_EQ(en.devicesOf(2, 5), "Devices: 2 of 5");
    EXPECT_TRUE(ru.devicesOf(2, 5).startsWith(QString::fromUtf8("\xD0\xA3\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD1\x81\xD1\x82\xD0\xB2\xD0\xB0: 5 ")));

    // Escaped braces, quotes, backslash, a character beyond the BMP, a line break, an ellipsis;
    // a value that looks like a placeholder stays as given.
    EXPECT_EQ(en.odds(QStringLiteral("{x}")),
              QString::fromUtf8("{literal} \"{x}\" \\ \xF0\x9F\x90\xBE\nnext line\xE2\x80\xA6"));
    EXPECT_EQ(ru.odds(QStringLiteral("{{y}}")), "{{y}}");
}

} // namespace
} // namespace tarvel
