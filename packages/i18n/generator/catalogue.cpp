#include "catalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace tarvel::i18n_gen {

namespace {

using Json = nlohmann::ordered_json;

// No-break spaces (U+00A0 and the narrow U+202F) as UTF-8.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kNarrowNoBreakSpace = "\xE2\x80\xAF";

const std::set<std::string>& reservedNames() {
    // C++ keywords that fit the key pattern, and the catalogue's own member.
    static const std::set<std::string> names = {
        "alignas", "alignof", "and", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
        "catch", "char", "class", "compl", "concept", "const", "consteval", "constexpr",
        "constinit", "continue", "co_await", "co_return", "co_yield", "decltype", "default",
        "delete", "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float",
        "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
        "noexcept", "not", "nullptr", "operator", "or", "private", "protected", "public",
        "register", "requires", "return", "short", "signed", "sizeof", "static", "struct",
        "switch", "template", "this", "throw", "true", "try", "typedef", "typeid", "typename",
        "union", "unsigned", "using", "virtual", "void", "volatile", "while", "xor",
        "localeName",
        // JavaScript and QML words, and the QML bridge's own members: every key is also a
        // property or function of the QML singleton.
        "arguments", "as", "await", "component", "debugger", "eval", "extends", "finally",
        "function", "implements", "import", "in", "instanceof", "interface", "language", "let",
        "null", "objectName", "on", "package", "pragma", "property", "readonly", "required",
        "signal", "super", "typeof", "undefined", "var", "with", "yield", "alias"};
    return names;
}

bool isIdentifier(const std::string& name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool contains(const std::string& text, std::string_view what) {
    return text.find(what) != std::string::npos;
}

// Parses a message file, refusing a member name that appears twice in one object (the JSON
// library would otherwise keep the last one without a word).
Json parseStrict(const std::string& text, std::vector<std::string>& duplicates) {
    std::vector<std::set<std::string>> seen;
    Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            seen.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            seen.pop_back();
            break;
        case Json::parse_event_t::key: {
            auto key = parsed.get<std::string>();
            if (!seen.back().insert(key).second) {
                duplicates.push_back(key);
            }
            break;
        }
        default:
            break;
        }
        return true;
    };
    return Json::parse(text, callback);
}

std::set<std::string> placeholdersOf(const std::vector<Segment>& segments) {
    std::set<std::string> names;
    for (const auto& s : segments) {
        if (s.placeholder) {
            names.insert(s.value);
        }
    }
    return names;
}

std::string join(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        out += (out.empty() ? "" : ", ") + n;
    }
    return out;
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class FileReader {
public:
    FileReader(const std::string& path, std::map<std::string, std::string>& keyFiles,
               Catalogue& catalogue, std::vector<std::string>& errors)
        : m_path(path), m_keyFiles(keyFiles), m_catalogue(catalogue), m_errors(errors) {}

    void read() {
        std::ifstream in(m_path, std::ios::binary);
        if (!in) {
            fail("", "cannot be read");
            return;
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        if (contains(text, kNoBreakSpace) || contains(text, kNarrowNoBreakSpace)) {
            fail("", "holds a raw no-break space; write it as the escape \\u00A0 (or \\u202F) "
                     "so that it stays visible");
        }
        std::vector<std::string> duplicates;
        Json root;
        try {
            root = parseStrict(text, duplicates);
        } catch (const Json::exception& e) {
            fail("", std::string("is not valid JSON: ") + e.what());
            return;
        }
        for (const auto& d : duplicates) {
            fail(d, "duplicate key in one object");
        }
        if (!root.is_object()) {
            fail("", "must hold one JSON object of entries");
            return;
        }
        for (const auto& [key, entry] : root.items()) {
            readEntry(key, entry);
        }
    }

private:
    void fail(const std::string& key, const std::string& problem) {
        m_errors.push_back(m_path + (key.empty() ? "" : ": " + key) + ": " + problem);
    }

    std::optional<std::vector<Segment>> readText(const std::string& key, const Json& entry,
                                                 const char* language) {
        auto it = entry.find(language);
        if (it == entry.end() || !it->is_string() || it->get<std::string>().empty()) {
            fail(key, std::string("missing language \"") + language + "\"");
            return std::nullopt;
        }
        const auto text = it->get<std::string>();
        for (unsigned char c : text) {
            if ((c < 0x20 && c != '\n') || c == 0x7f) {
                fail(key, std::string("control character in \"") + language + "\"");
                return std::nullopt;
            }
        }
        if (std::string_view(language) == "en" &&
            (contains(text, kNoBreakSpace) || contains(text, kNarrowNoBreakSpace))) {
            fail(key, "no-break space in the English text; English uses plain spaces");
        }
        try {
            return splitText(text);
        } catch (const std::invalid_argument& e) {
            fail(key, std::string("malformed placeholder in \"") + language + "\": " + e.what());
            return std::nullopt;
        }
    }

    void readEntry(const std::string& key, const Json& entry) {
        bool ok = true;
        if (!isIdentifier(key) || reservedNames().count(key)) {
            fail(key, "key must be a lowerCamelCase identifier and not a reserved word");
            ok = false;
        }
        if (auto [it, fresh] = m_keyFiles.emplace(key, m_path); !fresh) {
            fail(key, "duplicate key (also in " + baseName(it->second) + ")");
            ok = false;
        }
        if (!entry.is_object()) {
            fail(key, "entry must be an object with \"en\", \"ru\" and optional \"params\"");
            return;
        }
        for (const auto& [field, value] : entry.items()) {
            if (field != "en" && field != "ru" && field != "params" && field != "description") {
                fail(key, "unknown field \"" + field + "\"");
                ok = false;
            }
        }
        Message message;
        message.key = key;
        message.file = m_path;
        std::set<std::string> declared;
        if (auto it = entry.find("params"); it != entry.end()) {
            if (!it->is_object()) {
                fail(key, "\"params\" must map each placeholder to its type");
                ok = false;
            } else {
                for (const auto& [name, type] : it->items()) {
                    Param param;
                    param.name = name;
                    if (!isIdentifier(name) || reservedNames().count(name)) {
                        fail(key, "parameter \"" + name + "\" must be a lowerCamelCase identifier");
                        ok = false;
                    }
                    if (type == "text") {
                        param.type = ParamType::text;
                    } else if (type == "int") {
                        param.type = ParamType::integer;
                    } else {
                        fail(key, "parameter \"" + name + "\" has an unknown type (use \"text\" or \"int\")");
                        ok = false;
                    }
                    declared.insert(name);
                    message.params.push_back(param);
                }
            }
        }
        auto en = readText(key, entry, "en");
        auto ru = readText(key, entry, "ru");
        if (!en || !ru) {
            return;
        }
        const auto usedEn = placeholdersOf(*en);
        const auto usedRu = placeholdersOf(*ru);
        std::set<std::string> used = usedEn;
        used.insert(usedRu.begin(), usedRu.end());
        std::set<std::string> unknown;
        std::set_difference(used.begin(), used.end(), declared.begin(), declared.end(),
                            std::inserter(unknown, unknown.end()));
        if (!unknown.empty()) {
            fail(key, "unknown placeholder {" + join(unknown) + "} (not declared in \"params\")");
            ok = false;
        }
        std::set<std::string> unused;
        std::set_difference(declared.begin(), declared.end(), used.begin(), used.end(),
                            std::inserter(unused, unused.end()));
        if (!unused.empty()) {
            fail(key, "unused parameter " + join(unused));
            ok = false;
        }
        if (usedEn != usedRu) {
            fail(key, "placeholders differ between languages: en {" + join(usedEn) + "}, ru {" +
                          join(usedRu) + "}");
            ok = false;
        }
        if (ok) {
            message.en = std::move(*en);
            message.ru = std::move(*ru);
            m_catalogue.messages.push_back(std::move(message));
        }
    }

    std::string m_path;
    std::map<std::string, std::string>& m_keyFiles;
    Catalogue& m_catalogue;
    std::vector<std::string>& m_errors;
};

} // namespace

std::vector<Segment> splitText(const std::string& text) {
    std::vector<Segment> segments;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) {
            segments.push_back({false, literal});
            literal.clear();
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            literal += '{';
            ++i;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            literal += '}';
            ++i;
        } else if (c == '{') {
            const auto close = text.find('}', i + 1);
            if (close == std::string::npos) {
                throw std::invalid_argument("unclosed \"{\"");
            }
            const auto name = text.substr(i + 1, close - i - 1);
            if (!isIdentifier(name)) {
                throw std::invalid_argument("\"{" + name + "}\" is not a placeholder name");
            }
            flush();
            segments.push_back({true, name});
            i = close;
        } else if (c == '}') {
            throw std::invalid_argument("stray \"}\" (write \"}}\" for a literal brace)");
        } else {
            literal += c;
        }
    }
    flush();
    return segments;
}

Catalogue readCatalogue(const std::vector<std::string>& files, std::vector<std::string>& errors) {
    Catalogue catalogue;
    std::map<std::string, std::string> keyFiles;
    for (const auto& file : files) {
        FileReader(file, keyFiles, catalogue, errors).read();
    }
    return catalogue;
}

} // namespace tarvel::i18n_gen
