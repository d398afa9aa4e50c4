#pragma once

#include <string>
#include <vector>

namespace tarvel::i18n_gen {

/// A placeholder's value type; it fixes the C++ parameter type of the accessor.
enum class ParamType { text, integer };

struct Param {
    std::string name;
    ParamType type = ParamType::text;
};

/// A piece of a text: literal UTF-8, or the name of a placeholder.
struct Segment {
    bool placeholder = false;
    std::string value;
};

/// One catalogue entry as read from a message file, after every check passed.
struct Message {
    std::string key;
    std::string file;
    std::vector<Param> params;
    std::vector<Segment> en;
    std::vector<Segment> ru;
};

/// The whole catalogue, in file order and entry order within each file.
struct Catalogue {
    std::vector<Message> messages;
};

/// Reads every message file and checks it; each problem is appended to `errors` as one line
/// naming the file and the key. The catalogue is only meaningful when `errors` stays empty.
Catalogue readCatalogue(const std::vector<std::string>& files, std::vector<std::string>& errors);

/// Splits a text at its placeholders ("{name}"; "{{" and "}}" stand for literal braces).
/// Throws std::invalid_argument for an unclosed or empty placeholder or a stray brace.
std::vector<Segment> splitText(const std::string& text);

} // namespace tarvel::i18n_gen
