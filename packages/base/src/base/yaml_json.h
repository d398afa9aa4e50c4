#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

using Json = nlohmann::ordered_json;

/// A configuration document that could not be read: bad syntax, or a document whose aliases or
/// nesting pass the caps below. The text names the problem and its line and column.
class YamlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Caps that turn a hostile document into a clean error instead of exhausting memory or the stack.
struct YamlLimits {
    /// Deepest nesting of mappings and sequences, counting what aliases bring in.
    std::size_t maxDepth = 256;
    /// Nodes that aliases may copy in (and anchors may hold): one per this many input bytes, with a
    /// floor. A real subscription has about one node per 16 bytes of its own and reuses a few
    /// lists and mappings; a billion-laughs document multiplies them.
    std::size_t bytesPerAliasNode = 4;
    std::size_t minAliasNodes = 250'000;

    /// The alias budget for an input of this many bytes.
    [[nodiscard]] std::size_t aliasBudget(std::size_t inputBytes) const {
        const std::size_t scaled = inputBytes / (bytesPerAliasNode > 0 ? bytesPerAliasNode : 1);
        return scaled > minAliasNodes ? scaled : minAliasNodes;
    }
};

/// Reads a YAML document (or JSON text) into a JSON value with key order kept.
/// Plain scalars are typed by the YAML 1.2 core schema (null, booleans, integers including 0x and
/// 0o, floats, .inf, .nan); quoted and block scalars stay text; the tags !!str, !!int, !!float,
/// !!bool and !!null are honoured, and a scalar with an application tag ("!secret 0123") keeps
/// its text. An anchored scalar read through an alias is the value it reads as, also when the
/// anchor stands on a key. Keys become text (a scalar key as written, any other key as its
/// JSON text). Merge keys "<<" are expanded with explicit keys winning; a repeated key keeps its
/// first place and takes the later value. Text that starts with "{" or "[" is tried as JSON first.
/// An empty document gives null; of several documents only the first is read. A NUL byte anywhere
/// is an error. Throws YamlError.
Json parseYamlOrJson(std::string_view text, const YamlLimits& limits = {});

/// Reads JSON text only (no YAML), with the same key handling: a repeated key keeps its first place
/// and takes the later value. Unlike the ordered map's own parser it stays linear on objects of
/// thousands of keys (the core's proxy list). Gives none for text that is not JSON; throws
/// YamlError past `maxDepth`. Not counted by `yamlParseCount`.
std::optional<Json> parseJsonText(std::string_view text, std::size_t maxDepth = YamlLimits{}.maxDepth);

/// The keys kept in the objects at each depth (the root's first) by a filtered `parseJsonText`;
/// an empty list, or a depth past the end, keeps every key.
using JsonKeptKeys = std::vector<std::vector<std::string_view>>;

/// `parseJsonText` that drops every other key with its value, for a read that looks at a few
/// fields of a large answer. What it keeps is exactly what the full read has there; text the full
/// read refuses (bad syntax anywhere, nesting past `maxDepth`) is refused the same way.
std::optional<Json> parseJsonText(std::string_view text, const JsonKeptKeys& kept,
                                  std::size_t maxDepth = YamlLimits{}.maxDepth);

/// The same for YAML only (no JSON attempt).
Json parseYaml(std::string_view text, const YamlLimits& limits = {});

/// How many documents `parseYaml` and `parseYamlOrJson` have read in this process, each call
/// once (failed reads too): how tests see how often a large text is read.
std::uint64_t yamlParseCount();

/// Makes room for `more` keys in an object (nothing for other values). The ordered map's entries
/// have const keys, so when it grows it copies every value it holds: a large document that gets a
/// few keys added (a runtime configuration) reserves them first and only moves its values.
void reserveKeys(Json& object, std::size_t more);

/// Appends the JSON text of a string, quotes included, exactly as `toJsonText` writes it, without
/// first copying the text into a value. Valid UTF-8 is escaped in one pass; text that is not falls
/// back to the JSON library, which replaces what is invalid.
void appendJsonString(std::string& out, std::string_view text);

/// JSON text of a value, key order kept, UTF-8 kept as it is (JSON has no infinity or NaN: those
/// floats are written as null).
std::string toJsonText(const Json& value);

} // namespace tarvel
