#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvel {

using Json = nlohmann::ordered_json;

/// A configuration document that could not be read: bad syntax, or a document whose aliases or
/// nesting pass the caps below.
class YamlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Caps that turn a hostile document into a clean error. The defaults scale with the input so a
/// genuine multi-megabyte subscription passes while a billion-laughs document does not.
struct YamlLimits {
    /// Deepest nesting of mappings and sequences.
    std::size_t maxDepth = 256;
    /// Nodes that alias expansion may produce beyond the document's own, per input byte, with a floor.
    std::size_t aliasNodesPerByte = 4;
    std::size_t minAliasNodes = 100'000;
};

/// Reads a YAML document (or JSON text) into a JSON value with key order kept.
/// Plain scalars are typed by the YAML 1.2 core schema (null, booleans, integers including 0x and
/// 0o, floats, .inf, .nan); quoted and block scalars stay text. Merge keys "<<" are expanded with
/// explicit keys winning. Text that starts with "{" or "[" is tried as JSON first. An empty
/// document gives null. Throws YamlError.
Json parseYamlOrJson(std::string_view text, const YamlLimits& limits = {});

/// The same for YAML only (no JSON attempt).
Json parseYaml(std::string_view text, const YamlLimits& limits = {});

/// JSON text of a value, key order kept, UTF-8 kept as it is.
std::string toJsonText(const Json& value);

} // namespace tarvel
