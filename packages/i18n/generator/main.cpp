// Reads the message files, refuses a catalogue with any missing or mismatched text, and writes
// the typed accessors. Usage:
//   tarvel_i18n_gen --header OUT.h --source OUT.cpp [--include NAME] [--class NAME]
//                   [--namespace NS] [--qml-header OUT.h --qml-source OUT.cpp --qml-file OUT.qml
//                   --qml-include NAME] FILE.json...
#include "catalogue.h"
#include "emitter.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            return false;
        }
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

int usage() {
    std::cerr << "usage: tarvel_i18n_gen --header OUT.h --source OUT.cpp [--include NAME] "
                 "[--class NAME] [--namespace NS] [--qml-header OUT.h --qml-source OUT.cpp --qml-file OUT.qml "
                 "--qml-include NAME] FILE.json...\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    tarvel::i18n_gen::EmitOptions options;
    std::string header;
    std::string source;
    std::string qmlHeader;
    std::string qmlSource;
    std::string qmlFile;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                return false;
            }
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--header") {
            ok = value(header);
        } else if (arg == "--source") {
            ok = value(source);
        } else if (arg == "--include") {
            ok = value(options.headerInclude);
        } else if (arg == "--class") {
            ok = value(options.className);
        } else if (arg == "--namespace") {
            ok = value(options.nameSpace);
        } else if (arg == "--qml-header") {
            ok = value(qmlHeader);
        } else if (arg == "--qml-source") {
            ok = value(qmlSource);
        } else if (arg == "--qml-file") {
            ok = value(qmlFile);
        } else if (arg == "--qml-include") {
            ok = value(options.qmlHeaderInclude);
        } else if (arg.rfind("--", 0) == 0) {
            ok = false;
        } else {
            files.push_back(arg);
        }
        if (!ok) {
            return usage();
        }
    }
    const bool someQml = !qmlHeader.empty() || !qmlSource.empty() || !qmlFile.empty();
    const bool allQml = !qmlHeader.empty() && !qmlSource.empty() && !qmlFile.empty();
    if (header.empty() || source.empty() || files.empty() || someQml != allQml) {
        return usage();
    }

    std::vector<std::string> errors;
    const auto catalogue = tarvel::i18n_gen::readCatalogue(files, errors);
    if (!errors.empty()) {
        for (const auto& e : errors) {
            std::cerr << "error: " << e << "\n";
        }
        std::cerr << errors.size() << " problem(s) in the message catalogue; nothing generated\n";
        return 1;
    }
    if (!writeFile(header, tarvel::i18n_gen::emitHeader(catalogue, options)) ||
        !writeFile(source, tarvel::i18n_gen::emitSource(catalogue, options))) {
        std::cerr << "error: cannot write " << header << " or " << source << "\n";
        return 1;
    }
    if (allQml && (!writeFile(qmlHeader, tarvel::i18n_gen::emitQmlHeader(catalogue, options)) ||
                   !writeFile(qmlSource, tarvel::i18n_gen::emitQmlSource(catalogue, options)) ||
                   !writeFile(qmlFile, tarvel::i18n_gen::emitQmlSingleton(catalogue, options)))) {
        std::cerr << "error: cannot write the QML bridge\n";
        return 1;
    }
    return 0;
}
