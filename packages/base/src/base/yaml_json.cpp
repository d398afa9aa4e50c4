#include "base/yaml_json.h"

#include <yaml.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvel {
namespace {

using Entries = Json::object_t::Container; // the ordered map is a vector of pairs underneath
using Array = Json::array_t;

Entries& entriesOf(Json& object) { return *object.get_ptr<Json::object_t*>(); }
Array& itemsOf(Json& array) { return *array.get_ptr<Array*>(); }

// Finds the keys of one mapping under construction. ordered_map looks keys up by a linear scan,
// which makes a mapping with many keys quadratic to build; past a few keys this keeps an
// open-addressing table of entry positions, filled lazily as entries are appended.
class KeyIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    void reset() {
        m_slots.clear();
        m_indexed = 0;
    }

    template <class Pairs>
    [[nodiscard]] std::size_t find(const Pairs& entries, std::string_view key) {
        if (entries.size() <= kLinearScan) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].first == key) {
                    return i;
                }
            }
            return npos;
        }
        sync(entries);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t s = hashOf(key) & mask;; s = (s + 1) & mask) {
            const std::uint32_t at = m_slots[s];
            if (at == 0) {
                return npos;
            }
            if (entries[at - 1].first == key) {
                return at - 1;
            }
        }
    }

private:
    static constexpr std::size_t kLinearScan = 16;

    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

    template <class Pairs>
    void sync(const Pairs& entries) {
        if (m_slots.size() < 2 * entries.size()) {
            std::size_t size = 64;
            while (size < 4 * entries.size()) {
                size *= 2;
            }
            m_slots.assign(size, 0);
            m_indexed = 0;
        }
        const std::size_t mask = m_slots.size() - 1;
        for (; m_indexed < entries.size(); ++m_indexed) {
            std::size_t s = hashOf(entries[m_indexed].first) & mask;
            while (m_slots[s] != 0) {
                s = (s + 1) & mask;
            }
            m_slots[s] = static_cast<std::uint32_t>(m_indexed + 1);
        }
    }

    std::vector<std::uint32_t> m_slots; // entry position + 1, 0 for empty
    std::size_t m_indexed = 0;
};

// The value slot for a key. A repeated key keeps its first place and takes the later value
// (the later wins, as in most YAML and JSON readers).
template <class Pairs>
Json& putKey(Pairs& entries, KeyIndex& index, std::string_view key) {
    const std::size_t at = index.find(entries, key);
    if (at != KeyIndex::npos) {
        entries[at].second = nullptr;
        return entries[at].second;
    }
    entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
    return entries.back().second;
}

// ---- Scalars by the YAML 1.2 core schema --------------------------------------------------------

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal that a double cannot hold is too large (rather than too small).
bool overflowsDouble(std::string_view t) {
    std::size_t i = 0;
    long intDigits = 0;
    long leadingFractionZeros = 0;
    bool nonZero = false;
    for (; i < t.size() && isDigit(t[i]); ++i) {
        if (nonZero || t[i] != '0') {
            nonZero = true;
            ++intDigits;
        }
    }
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && isDigit(t[i]); ++i) {
            if (!nonZero) {
                if (t[i] == '0') {
                    ++leadingFractionZeros;
                } else {
                    nonZero = true;
                }
            }
        }
    }
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        const bool negative = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        const auto r = std::from_chars(t.data() + i, t.data() + t.size(), exponent);
        if (r.ec != std::errc()) {
            exponent = std::numeric_limits<long>::max() / 4;
        }
        exponent = std::min(exponent, std::numeric_limits<long>::max() / 4);
        if (negative) {
            exponent = -exponent;
        }
    }
    const long magnitude = intDigits > 0 ? intDigits - 1 + exponent : exponent - leadingFractionZeros - 1;
    return magnitude > 0;
}

// A text already known to match the float pattern.
double toDouble(std::string_view t) {
    const bool negative = t[0] == '-';
    if (t[0] == '+' || t[0] == '-') {
        t.remove_prefix(1);
    }
    double value = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        value = overflowsDouble(t) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

// [-+]? ( \.[0-9]+ | [0-9]+ ( \.[0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isCoreFloat(std::string_view t) {
    const std::size_t n = t.size();
    std::size_t i = 0;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
        ++i;
    }
    const std::size_t intStart = i;
    while (i < n && isDigit(t[i])) {
        ++i;
    }
    bool digits = i > intStart;
    if (i < n && t[i] == '.') {
        const std::size_t fractionStart = ++i;
        while (i < n && isDigit(t[i])) {
            ++i;
        }
        digits = digits || i > fractionStart;
    }
    if (!digits) {
        return false;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        const std::size_t exponentStart = i;
        while (i < n && isDigit(t[i])) {
            ++i;
        }
        if (i == exponentStart) {
            return false;
        }
    }
    return i == n;
}

// 0x... or 0o... digits; one that does not fit 64 bits stays text.
bool readRadix(std::string_view digits, int base, Json& out) {
    if (digits.empty()) {
        return false;
    }
    std::uint64_t value = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
        return false;
    }
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(value);
    } else {
        out = value;
    }
    return true;
}

// [-+]?[0-9]+
bool isDecimalInteger(std::string_view t) {
    const std::size_t start = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    return start < t.size() && std::all_of(t.begin() + start, t.end(), isDigit);
}

// [-+]?[0-9]+; past 64 bits it is still a number, held as a double.
bool readDecimal(std::string_view t, Json& out) {
    if (!isDecimalInteger(t)) {
        return false;
    }
    const std::size_t start = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    const char* end = t.data() + t.size();
    std::int64_t value = 0;
    if (std::from_chars(t.data() + (t[0] == '+' ? 1 : 0), end, value).ec == std::errc()) {
        out = value;
        return true;
    }
    std::uint64_t unsignedValue = 0;
    if (t[0] != '-' && std::from_chars(t.data() + start, end, unsignedValue).ec == std::errc()) {
        out = unsignedValue;
        return true;
    }
    out = toDouble(t);
    return true;
}

bool readNumber(std::string_view t, Json& out) {
    std::string_view unsignedPart = t;
    if (t[0] == '+' || t[0] == '-') {
        unsignedPart.remove_prefix(1);
    }
    if (unsignedPart == ".inf" || unsignedPart == ".Inf" || unsignedPart == ".INF") {
        const double inf = std::numeric_limits<double>::infinity();
        out = t[0] == '-' ? -inf : inf;
        return true;
    }
    if (t == ".nan" || t == ".NaN" || t == ".NAN") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (t.size() > 1 && t[0] == '0' && t[1] == 'x') {
        return readRadix(t.substr(2), 16, out);
    }
    if (t.size() > 1 && t[0] == '0' && t[1] == 'o') {
        return readRadix(t.substr(2), 8, out);
    }
    if (readDecimal(t, out)) {
        return true;
    }
    if (isCoreFloat(t)) {
        out = toDouble(t);
        return true;
    }
    return false;
}

bool isNullText(std::string_view t) { return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL"; }
bool isTrueText(std::string_view t) { return t == "true" || t == "True" || t == "TRUE"; }
bool isFalseText(std::string_view t) { return t == "false" || t == "False" || t == "FALSE"; }

void resolvePlain(std::string_view t, Json& out) {
    if (t.empty()) {
        out = nullptr;
        return;
    }
    // Most plain scalars are names, hosts and rules: the first character rules out the rest.
    switch (t[0]) {
    case '~':
    case 'n':
    case 'N':
        if (isNullText(t)) {
            out = nullptr;
            return;
        }
        break;
    case 't':
    case 'T':
        if (isTrueText(t)) {
            out = true;
            return;
        }
        break;
    case 'f':
    case 'F':
        if (isFalseText(t)) {
            out = false;
            return;
        }
        break;
    case '.':
    case '+':
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        if (readNumber(t, out)) {
            return;
        }
        break;
    default:
        break;
    }
    out = t;
}

std::string keyText(const Json& key) { return key.is_string() ? key.get<std::string>() : toJsonText(key); }

std::string where(const yaml_mark_t& mark) {
    return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

YamlError parserError(const yaml_parser_t& parser) {
    if (parser.error == YAML_MEMORY_ERROR) {
        return YamlError("YAML: out of memory");
    }
    std::string message = "YAML: ";
    message += parser.problem != nullptr ? parser.problem : "unreadable document";
    if (parser.error == YAML_READER_ERROR) {
        message += " at byte " + std::to_string(parser.problem_offset);
    } else {
        message += where(parser.problem_mark);
    }
    if (parser.context != nullptr) {
        message += std::string(" (") + parser.context + where(parser.context_mark) + ")";
    }
    return YamlError(message);
}

struct ParserHandle {
    yaml_parser_t parser{};
    ParserHandle() {
        if (yaml_parser_initialize(&parser) == 0) {
            throw YamlError("YAML: out of memory");
        }
    }
    ~ParserHandle() { yaml_parser_delete(&parser); }
    ParserHandle(const ParserHandle&) = delete;
    ParserHandle& operator=(const ParserHandle&) = delete;
};

struct EventHandle {
    yaml_event_t event{};
    ~EventHandle() { yaml_event_delete(&event); }
};

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

// ---- YAML events straight into the JSON value -----------------------------------------------------

class YamlReader {
public:
    YamlReader(std::string_view text, const YamlLimits& limits)
        : m_text(text), m_limits(limits), m_aliasBudget(limits.aliasBudget(text.size())) {}

    Json read() {
        ParserHandle handle;
        // libyaml insists on a buffer even for no text.
        const char* data = m_text.data() != nullptr ? m_text.data() : "";
        yaml_parser_set_input_string(&handle.parser, reinterpret_cast<const unsigned char*>(data), m_text.size());
        for (;;) {
            EventHandle e;
            if (yaml_parser_parse(&handle.parser, &e.event) == 0) {
                throw parserError(handle.parser);
            }
            m_mark = e.event.start_mark;
            switch (e.event.type) {
            case YAML_SCALAR_EVENT:
                onScalar(e.event);
                break;
            case YAML_SEQUENCE_START_EVENT:
                onStart(false, e.event.data.sequence_start.anchor);
                break;
            case YAML_MAPPING_START_EVENT:
                onStart(true, e.event.data.mapping_start.anchor);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                onEnd();
                break;
            case YAML_ALIAS_EVENT:
                onAlias(e.event.data.alias.anchor);
                break;
            case YAML_DOCUMENT_END_EVENT:
            case YAML_STREAM_END_EVENT:
                // Only the first document is read; the rest of the stream is not looked at.
                return std::move(m_root);
            default:
                break;
            }
        }
    }

private:
    enum class Expect { Key, KeyNode, Value, MergeValue };

    struct Frame {
        Json* node = nullptr; // where the mapping or sequence goes once complete
        bool mapping = false;
        // The children, gathered here and moved into one exact allocation at the end: growing the
        // final containers entry by entry costs more than the rest of the building.
        std::vector<std::pair<std::string, Json>> entries;
        std::vector<Json> items;
        Expect expect = Expect::Key;
        Json* valueSlot = nullptr;
        Json scratch; // a non-scalar key or a merge value under construction
        KeyIndex keys;
        std::string anchor; // empty: none (an anchor name is never empty)
        std::size_t nodesAtStart = 0;
        std::size_t height = 0; // levels of nesting below this one
    };

    struct Anchor {
        Json value;
        std::size_t nodes = 0;
        std::size_t height = 0;
        std::optional<std::string> written; // a scalar's text as written: its form as a key
    };

    [[noreturn]] void fail(const std::string& problem) const { throw YamlError("YAML: " + problem + where(m_mark)); }

    Frame& top() { return *m_frames[m_depth - 1]; }
    bool expectingKey() { return m_depth > 0 && top().mapping && top().expect == Expect::Key; }

    // Frames are pooled so their buffers survive from one mapping to the next.
    Frame& push() {
        if (m_depth == m_frames.size()) {
            m_frames.push_back(std::make_unique<Frame>());
        }
        return *m_frames[m_depth++];
    }

    void charge(std::size_t nodes) {
        m_copiedNodes += nodes;
        if (m_copiedNodes > m_aliasBudget) {
            fail("anchors and aliases expand to more than " + std::to_string(m_aliasBudget) + " nodes");
        }
    }

    void remember(const char* name, const Json& value, std::size_t nodes, std::size_t height,
                  std::optional<std::string_view> written = std::nullopt) {
        charge(nodes); // the anchor holds its own copy
        Anchor& anchor = m_anchors[name];
        anchor.value = value;
        anchor.nodes = nodes;
        anchor.height = height;
        anchor.written = written ? std::optional<std::string>(std::string(*written)) : std::nullopt;
    }

    void noteHeight(std::size_t height) {
        if (m_depth > 0) {
            top().height = std::max(top().height, height);
        }
    }

    // Where the next node goes. Containers above never change while a child is open, so the
    // pointers into them stay valid.
    Json* placeNode() {
        if (m_depth == 0) {
            return &m_root;
        }
        Frame& f = top();
        if (!f.mapping) {
            f.items.emplace_back();
            return &f.items.back();
        }
        switch (f.expect) {
        case Expect::Key:
            f.expect = Expect::KeyNode;
            f.scratch = nullptr;
            return &f.scratch;
        case Expect::MergeValue:
            return &f.scratch;
        case Expect::Value:
        case Expect::KeyNode:
            break;
        }
        return f.valueSlot;
    }

    void takeKey(Frame& f, std::string_view key, bool merge) {
        if (merge) {
            f.expect = Expect::MergeValue;
            return;
        }
        f.valueSlot = &putKey(f.entries, f.keys, key);
        f.expect = Expect::Value;
    }

    // A node has been completed in the top frame.
    void childDone() {
        if (m_depth == 0) {
            return;
        }
        Frame& f = top();
        if (!f.mapping) {
            return;
        }
        switch (f.expect) {
        case Expect::KeyNode: {
            const std::string key = keyText(f.scratch);
            f.scratch = nullptr;
            takeKey(f, key, false);
            break;
        }
        case Expect::MergeValue:
            merge(f);
            f.scratch = nullptr;
            f.expect = Expect::Key;
            break;
        case Expect::Value:
        case Expect::Key:
            f.expect = Expect::Key;
            break;
        }
    }

    // Merged keys land where "<<" stands and never replace a key the mapping already has; a later
    // explicit key replaces a merged one. Of a list of mappings, the earlier ones win.
    void merge(Frame& f) {
        Json& source = f.scratch;
        if (source.is_object()) {
            mergeFrom(f, source);
            return;
        }
        if (!source.is_array()) {
            fail("a merge key \"<<\" needs a mapping or a list of mappings");
        }
        for (Json& item : itemsOf(source)) {
            if (!item.is_object()) {
                fail("a merge key \"<<\" needs a mapping or a list of mappings");
            }
            mergeFrom(f, item);
        }
    }

    void mergeFrom(Frame& f, Json& source) {
        for (auto& [key, value] : entriesOf(source)) {
            if (f.keys.find(f.entries, key) == KeyIndex::npos) {
                f.entries.emplace_back(key, std::move(value));
            }
        }
    }

    void onScalar(const yaml_event_t& event) {
        const auto& s = event.data.scalar;
        const std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
        ++m_nodes;
        if (expectingKey()) {
            // Keys are text as written; only a plain "<<" is a merge key.
            const bool merge = s.style == YAML_PLAIN_SCALAR_STYLE && text == "<<" &&
                               (s.tag == nullptr || tagName(s.tag) == "merge");
            if (s.anchor != nullptr) {
                // The key is text as written, but an alias of it elsewhere is the scalar it reads as.
                Json value;
                resolveScalar(event, text, value);
                remember(reinterpret_cast<const char*>(s.anchor), value, 1, 0, text);
            }
            takeKey(top(), text, merge);
            return;
        }
        Json* slot = placeNode();
        resolveScalar(event, text, *slot);
        if (s.anchor != nullptr) {
            remember(reinterpret_cast<const char*>(s.anchor), *slot, 1, 0, text);
        }
        childDone();
    }

    static std::string_view tagName(const yaml_char_t* tag) {
        std::string_view t(reinterpret_cast<const char*>(tag));
        return t.starts_with(kCoreTag) ? t.substr(kCoreTag.size()) : std::string_view{};
    }

    void resolveScalar(const yaml_event_t& event, std::string_view text, Json& out) const {
        const auto& s = event.data.scalar;
        if (s.tag != nullptr) {
            const std::string_view tag(reinterpret_cast<const char*>(s.tag));
            if (tag == "!") { // the non-specific tag: text
                out = text;
                return;
            }
            if (tag.starts_with(kCoreTag)) {
                resolveTagged(tag.substr(kCoreTag.size()), text, out);
                return;
            }
            // An application tag ("!secret 0123", "!<str> 7426...") keeps the text: the core's
            // reader resolves only the core schema's tags and hands anything else on as a string.
            out = text;
            return;
        }
        if (s.style == YAML_PLAIN_SCALAR_STYLE) {
            resolvePlain(text, out);
        } else {
            out = text;
        }
    }

    void resolveTagged(std::string_view name, std::string_view text, Json& out) const {
        if (name == "int" || name == "float") {
            Json number;
            // A decimal integer past 64 bits is a double, as it is untagged.
            if (text.empty() || !readNumber(text, number) ||
                (name == "int" && !number.is_number_integer() && !isDecimalInteger(text))) {
                fail("a scalar tagged !!" + std::string(name) + " is not one");
            }
            if (name == "float") {
                out = number.get<double>();
            } else {
                out = std::move(number);
            }
        } else if (name == "bool") {
            if (!isTrueText(text) && !isFalseText(text)) {
                fail("a scalar tagged !!bool is not one");
            }
            out = isTrueText(text);
        } else if (name == "null") {
            if (!isNullText(text)) {
                fail("a scalar tagged !!null is not one");
            }
            out = nullptr;
        } else {
            out = text; // !!str, and !!binary, !!timestamp and the like keep their text
        }
    }

    void onStart(bool mapping, const yaml_char_t* anchor) {
        if (m_depth >= m_limits.maxDepth) {
            fail("nesting deeper than " + std::to_string(m_limits.maxDepth) + " levels");
        }
        Json* slot = placeNode();
        ++m_nodes;
        Frame& f = push();
        f.node = slot;
        f.mapping = mapping;
        f.expect = Expect::Key;
        f.valueSlot = nullptr;
        f.keys.reset();
        f.entries.clear();
        f.items.clear();
        f.nodesAtStart = m_nodes - 1;
        f.height = 0;
        if (anchor != nullptr) {
            f.anchor = reinterpret_cast<const char*>(anchor);
        } else {
            f.anchor.clear();
        }
    }

    void onEnd() {
        Frame& f = top();
        if (f.mapping) {
            *f.node = Json(Json::value_t::object);
            Entries& entries = entriesOf(*f.node);
            entries.reserve(f.entries.size());
            for (auto& [key, value] : f.entries) {
                entries.emplace_back(std::move(key), std::move(value));
            }
            f.entries.clear();
        } else {
            *f.node = Json(Json::value_t::array);
            Array& items = itemsOf(*f.node);
            items.reserve(f.items.size());
            std::move(f.items.begin(), f.items.end(), std::back_inserter(items));
            f.items.clear();
        }
        const std::size_t height = f.height + 1;
        if (!f.anchor.empty()) {
            remember(f.anchor.c_str(), *f.node, m_nodes - f.nodesAtStart, height);
        }
        --m_depth;
        noteHeight(height);
        childDone();
    }

    void onAlias(const yaml_char_t* name) {
        const auto it = m_anchors.find(reinterpret_cast<const char*>(name));
        if (it == m_anchors.end()) {
            fail("an alias names no anchor defined before it");
        }
        const Anchor& anchor = it->second;
        charge(anchor.nodes);
        if (m_depth + anchor.height > m_limits.maxDepth) {
            fail("nesting deeper than " + std::to_string(m_limits.maxDepth) + " levels");
        }
        m_nodes += anchor.nodes;
        if (expectingKey()) {
            // A scalar key is its text as written, whether it stands there or comes by an alias.
            takeKey(top(), anchor.written ? *anchor.written : keyText(anchor.value), false);
            return;
        }
        Json* slot = placeNode();
        *slot = anchor.value;
        noteHeight(anchor.height);
        childDone();
    }

    std::string_view m_text;
    const YamlLimits& m_limits;
    const std::size_t m_aliasBudget;
    Json m_root;
    std::vector<std::unique_ptr<Frame>> m_frames;
    std::size_t m_depth = 0;
    std::unordered_map<std::string, Anchor> m_anchors;
    std::size_t m_nodes = 0;       // every node produced so far, aliases' copies included
    std::size_t m_copiedNodes = 0; // nodes copied by aliases and into anchors
    yaml_mark_t m_mark{};
};

// ---- JSON text, with the same key handling and depth cap --------------------------------------

class JsonBuilder {
public:
    explicit JsonBuilder(std::size_t maxDepth) : m_maxDepth(maxDepth) {}

    Json take() { return std::move(m_root); }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(Json::string_t& key) {
        Level& level = m_levels.back();
        level.slot = &putKey(level.entries, level.keys, key);
        return true;
    }
    bool end_object() {
        Level& level = m_levels.back();
        // Moved into one exact allocation: the ordered map's pairs have const keys, so growing it
        // entry by entry copies every value already in it.
        Entries& entries = entriesOf(*level.node);
        entries.reserve(level.entries.size());
        for (auto& [key, value] : level.entries) {
            entries.emplace_back(std::move(key), std::move(value));
        }
        m_levels.pop_back();
        return true;
    }
    bool end_array() {
        m_levels.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

private:
    struct Level {
        Json* node = nullptr;
        Json* slot = nullptr;
        std::vector<std::pair<std::string, Json>> entries; // an object's, until it ends
        KeyIndex keys;
    };

    Json* place() {
        if (m_levels.empty()) {
            return &m_root;
        }
        Level& level = m_levels.back();
        if (level.node->is_array()) {
            Array& items = itemsOf(*level.node);
            items.emplace_back();
            return &items.back();
        }
        return level.slot;
    }

    bool put(Json value) {
        *place() = std::move(value);
        return true;
    }

    bool open(Json::value_t type) {
        if (m_levels.size() >= m_maxDepth) {
            throw YamlError("JSON: nesting deeper than " + std::to_string(m_maxDepth) + " levels");
        }
        Json* slot = place();
        *slot = Json(type);
        m_levels.push_back(Level{slot, nullptr, {}, {}});
        return true;
    }

    std::size_t m_maxDepth;
    Json m_root;
    std::vector<Level> m_levels;
};

// JsonBuilder behind a filter: the keys a read names no use for are dropped with their values,
// before any of it is built. Dropped containers still count towards the depth cap, so a text too
// deep for the full read is too deep here as well.
class KeepingJsonBuilder {
public:
    KeepingJsonBuilder(std::size_t maxDepth, const JsonKeptKeys& kept)
        : m_builder(maxDepth), m_maxDepth(maxDepth), m_kept(kept) {}

    Json take() { return m_builder.take(); }

    bool null() { return keep() ? m_builder.null() : true; }
    bool boolean(bool value) { return keep() ? m_builder.boolean(value) : true; }
    bool number_integer(Json::number_integer_t value) { return keep() ? m_builder.number_integer(value) : true; }
    bool number_unsigned(Json::number_unsigned_t value) { return keep() ? m_builder.number_unsigned(value) : true; }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return keep() ? m_builder.number_float(value, text) : true;
    }
    bool string(Json::string_t& value) { return keep() ? m_builder.string(value) : true; }
    bool binary(Json::binary_t& value) { return keep() ? m_builder.binary(value) : true; }
    bool start_object(std::size_t size) { return keep() ? open(m_builder.start_object(size)) : skip(); }
    bool start_array(std::size_t size) { return keep() ? open(m_builder.start_array(size)) : skip(); }
    bool key(Json::string_t& key) {
        if (m_skipped > 0) {
            return true;
        }
        const std::size_t depth = m_open - 1;
        if (depth < m_kept.size() && !m_kept[depth].empty() &&
            std::find(m_kept[depth].begin(), m_kept[depth].end(), key) == m_kept[depth].end()) {
            m_dropNext = true;
            return true;
        }
        return m_builder.key(key);
    }
    bool end_object() { return close() ? m_builder.end_object() : true; }
    bool end_array() { return close() ? m_builder.end_array() : true; }
    bool parse_error(std::size_t at, const std::string& token, const Json::exception& error) {
        return m_builder.parse_error(at, token, error);
    }

private:
    // Whether the value that starts now is kept.
    bool keep() {
        if (m_skipped > 0) {
            return false;
        }
        return !std::exchange(m_dropNext, false);
    }
    bool open(bool opened) {
        ++m_open;
        return opened;
    }
    bool skip() {
        if (m_open + m_skipped >= m_maxDepth) {
            throw YamlError("JSON: nesting deeper than " + std::to_string(m_maxDepth) + " levels");
        }
        ++m_skipped;
        return true;
    }
    // Whether the container that ends now was kept.
    bool close() {
        if (m_skipped > 0) {
            --m_skipped;
            return false;
        }
        --m_open;
        return true;
    }

    JsonBuilder m_builder;
    std::size_t m_maxDepth;
    const JsonKeptKeys& m_kept;
    std::size_t m_open = 0;    // kept containers now open
    std::size_t m_skipped = 0; // dropped containers now open, inside the kept ones
    bool m_dropNext = false;   // the key just read is dropped: so is its value
};

bool looksLikeJson(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

// A NUL byte is no end of the input (the JSON reader would stop there and drop the rest): the
// core's reader refuses the document, so it is refused here too.
void refuseNul(std::string_view text) {
    const std::size_t at = text.find('\0');
    if (at == std::string_view::npos) {
        return;
    }
    const std::string_view before = text.substr(0, at);
    const std::size_t lineStart = before.rfind('\n');
    yaml_mark_t mark{};
    mark.line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    mark.column = lineStart == std::string_view::npos ? at : at - lineStart - 1;
    throw YamlError("YAML: a NUL byte is not allowed" + where(mark));
}

} // namespace

namespace {
std::atomic<std::uint64_t> g_parseCount{0};
} // namespace

std::uint64_t yamlParseCount() { return g_parseCount.load(std::memory_order_relaxed); }

Json parseYaml(std::string_view text, const YamlLimits& limits) {
    g_parseCount.fetch_add(1, std::memory_order_relaxed);
    refuseNul(text);
    return YamlReader(text, limits).read();
}

Json parseYamlOrJson(std::string_view text, const YamlLimits& limits) {
    g_parseCount.fetch_add(1, std::memory_order_relaxed);
    refuseNul(text);
    if (looksLikeJson(text)) {
        JsonBuilder builder(limits.maxDepth);
        // Not JSON after all (a flow mapping such as "{mode: rule}"): read it as YAML.
        if (Json::sax_parse(text.begin(), text.end(), &builder)) {
            return builder.take();
        }
    }
    return YamlReader(text, limits).read();
}

std::optional<Json> parseJsonText(std::string_view text, std::size_t maxDepth) {
    JsonBuilder builder(maxDepth);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        return std::nullopt;
    }
    return builder.take();
}

std::optional<Json> parseJsonText(std::string_view text, const JsonKeptKeys& kept, std::size_t maxDepth) {
    KeepingJsonBuilder builder(maxDepth, kept);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        return std::nullopt;
    }
    return builder.take();
}

void reserveKeys(Json& object, std::size_t more) {
    if (!object.is_object()) {
        return;
    }
    Entries& entries = entriesOf(object);
    if (entries.capacity() - entries.size() >= more) {
        return;
    }
    Entries grown;
    grown.reserve(entries.size() + more);
    for (auto& [key, value] : entries) {
        grown.emplace_back(key, std::move(value));
    }
    entries.swap(grown);
}

namespace {

// Length of the well-formed UTF-8 sequence at `i` (no overlong forms, surrogates or values past
// U+10FFFF), 0 when it is not one.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

void appendJsonString(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.reserve(start + text.size() + text.size() / 8 + 2);
    out += '"';
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceAt(text, i);
            if (length == 0) {
                out.resize(start);
                out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
                return;
            }
            i += length;
            continue;
        }
        out.append(text.data() + run, i - run);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        }
        run = ++i;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

std::string toJsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

} // namespace tarvel
