// Replays every saved input of every fuzz target (its seed corpus and each input that once
// failed) through the target's entry, under the sanitizers of the test build. No fuzzing here.

#include "fuzz_target.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tarvel::fuzz {

namespace {

std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> entries;
    return entries;
}

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const QString& name : QString::fromLatin1(TARVEL_FUZZ_TARGETS).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        names.push_back(name.toStdString());
    }
    return names;
}

class FuzzRegressions : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzRegressions, SavedInputsReplayCleanly) {
    const auto found = registry().find(GetParam());
    ASSERT_NE(found, registry().end()) << "no entry is registered for fuzz/" << GetParam();
    const QString root = QStringLiteral(TARVEL_FUZZ_DIR "/") + QString::fromStdString(GetParam());
    int replayed = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        QDirIterator files(root + QLatin1Char('/') + QLatin1String(folder), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            SCOPED_TRACE(path.toStdString());
            found->second(file.readAll());
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "fuzz/" << GetParam() << " has no seed corpus";
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(targetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace

Registration::Registration(const char* name, Entry entry) {
    registry().emplace(name, entry);
}

} // namespace tarvel::fuzz
