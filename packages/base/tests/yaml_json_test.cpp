#include "base/yaml_json.h"

#include "../bench/sample_subscription.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

using namespace tarvel;

namespace {

// The message of the YamlError that reading the text throws, or "" when it reads.
std::string errorOf(std::string_view text, const YamlLimits& limits = {}) {
    try {
        (void)parseYamlOrJson(text, limits);
    } catch (const YamlError& e) {
        return e.what();
    }
    return "";
}

std::string jsonOf(std::string_view yaml) { return toJsonText(parseYamlOrJson(yaml)); }

} // namespace

TEST(YamlJson, PlainScalarsAreTypedByTheCoreSchemaAndQuotedOnesStayText) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* scalar;
        Json expected;
    };
    const Case cases[] = {
        {"", nullptr},
        {"~", nullptr},
        {"null", nullptr},
        {"Null", nullptr},
        {"NULL", nullptr},
        {"nULL", "nULL"},
        {"true", true},
        {"True", true},
        {"TRUE", true},
        {"false", false},
        {"FALSE", false},
        {"yes", "yes"},
        {"off", "off"},
        {"12", 12},
        {"+12", 12},
        {"-12", -12},
        {"007", 7},
        {"0x1F", 31},
        {"0xff", 255},
        {"0o17", 15},
        {"0x", "0x"},
        {"0o8", "0o8"},
        {"-0x10", "-0x10"},
        {"0b101", "0b101"},
        {"1_000", "1_000"},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"0xFFFFFFFFFFFFFFFF", std::numeric_limits<std::uint64_t>::max()},
        {"0x10000000000000000", "0x10000000000000000"},
        {"100000000000000000000", 1e20},
        {"1.5", 1.5},
        {"-2.5e3", -2500.0},
        {".5", 0.5},
        {"1.", 1.0},
        {"1e3", 1000.0},
        {"+.5E-1", 0.05},
        {"1e999", inf},
        {"-1e999", -inf},
        {"1e-999", 0.0},
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000001",
         0.0},
        {".inf", inf},
        {"+.Inf", inf},
        {"-.INF", -inf},
        {"inf", "inf"},
        {"nan", "nan"},
        {"1e", "1e"},
        {".", "."},
        {"1.2.3.4", "1.2.3.4"},
        {"127.0.0.1:9090", "127.0.0.1:9090"},
        {"'12'", "12"},
        {"\"true\"", "true"},
        {"'~'", "~"},
        {"''", ""},
        {"\"0x10\"", "0x10"},
        {"'.inf'", ".inf"},
        {"!!str 12", "12"},
        {"!!int '12'", 12},
        {"!!int 0x10", 16},
        {"!!float 1", 1.0},
        {"!!float '.nan'", std::numeric_limits<double>::quiet_NaN()},
        {"!!bool \"true\"", true},
        {"!!null ''", nullptr},
        {"! 12", "12"},
        // Application tags: the core's reader hands their text on as a string.
        {"!custom 12", "12"},
        {"!secret 0123", "0123"},
        {"!<str> 74260628090146500", "74260628090146500"},
        {"!flag true", "true"},
        {"!empty ~", "~"},
        // Past 64 bits !!int is the double that the untagged scalar reads as.
        {"!!int 100000000000000000000", 1e20},
        {"!!int -100000000000000000000", -1e20},
        {"!!int 18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"!!binary aGk=", "aGk="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scalar);
        const Json doc = parseYamlOrJson(std::string("v: ") + c.scalar + "\n");
        const Json& got = doc.at("v");
        ASSERT_EQ(got.type(), c.expected.type()) << toJsonText(got);
        if (c.expected.is_number_float() && std::isnan(c.expected.get<double>())) {
            EXPECT_TRUE(std::isnan(got.get<double>()));
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
    EXPECT_TRUE(std::isnan(parseYaml(".nan").get<double>()));
    EXPECT_TRUE(std::isnan(parseYaml(".NaN").get<double>()));
}

TEST(YamlJson, TagsThatDoNotFitTheirScalarAreErrors) {
    for (const char* text : {"v: !!int abc", "v: !!int 1.5", "v: !!float x", "v: !!bool yes", "v: !!null 0"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(errorOf(text).find("line 1, column 4"), std::string::npos) << errorOf(text);
    }
}

TEST(YamlJson, ANulByteIsAnErrorNotTheEndOfTheInput) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        const char* where;
    } cases[] = {
        {"{\"a\": 1}\0{\"b\": 2}"s, "line 1, column 9"},
        {"[1, 2]\0"s, "line 1, column 7"},
        {"a: 1\nb: x\0y: 2\n"s, "line 2, column 5"},
        {"a: \"x\0y\"\n"s, "line 1, column 6"},
        {"a: 1\n---\nb: \0\n"s, "line 3, column 4"},
    };
    for (const auto& c : cases) {
        const std::string message = errorOf(c.text);
        EXPECT_NE(message.find("NUL"), std::string::npos) << c.where << ": " << message;
        EXPECT_NE(message.find(c.where), std::string::npos) << message;
    }
    EXPECT_THROW((void)parseYaml("a: 1\0"s), YamlError);
}

TEST(YamlJson, BlockScalarsStayText) {
    const Json doc = parseYaml("lit: |\n  12\n  true\nfold: >-\n  a\n  b\nkeep: |+\n  x\n\nnext: 0x10\n");
    EXPECT_EQ(doc, Json::parse(R"({"lit": "12\ntrue\n", "fold": "a b", "keep": "x\n\n", "next": 16})"));
}

TEST(YamlJson, KeyOrderIsKeptAndEveryKeyBecomesText) {
    EXPECT_EQ(jsonOf("z: 1\na: 2\nm: 3\n1: x\ntrue: y\n~: z\n0x10: w\n'q': v\n? [a, 1]\n: seq\n? {k: 1}\n: map\n"),
              R"({"z":1,"a":2,"m":3,"1":"x","true":"y","~":"z","0x10":"w","q":"v","[\"a\",1]":"seq",)"
              R"("{\"k\":1}":"map"})");
    // Non-ASCII text is kept as it is; JSON has no infinity, so it is written as null.
    EXPECT_EQ(jsonOf("name: \"\xC3\xA9 \xF0\x9F\x87\xAD\xF0\x9F\x87\xB0\"\nbig: .inf\n"),
              "{\"name\":\"\xC3\xA9 \xF0\x9F\x87\xAD\xF0\x9F\x87\xB0\",\"big\":null}");
}

TEST(YamlJson, ARepeatedKeyKeepsItsPlaceAndTakesTheLaterValue) {
    EXPECT_EQ(jsonOf("a: 1\nb: 2\na: {x: 3}\n"), R"({"a":{"x":3},"b":2})");
    EXPECT_EQ(jsonOf(R"({"a": 1, "b": 2, "a": 3})"), R"({"a":3,"b":2})");

    // Past the first few keys the lookup goes through a hash table: same outcome.
    std::string many;
    std::string json = "{";
    for (int i = 0; i < 500; ++i) {
        many += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
        json += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    }
    many += "k250: again\nk0: first\nk499: last\nnew: 1\n";
    json += ",\"k250\":\"again\",\"k0\":\"first\",\"k499\":\"last\",\"new\":1}";
    for (const std::string& text : {many, json}) {
        const Json doc = parseYamlOrJson(text);
        ASSERT_EQ(doc.size(), 501u);
        EXPECT_EQ(doc.begin().key(), "k0");
        EXPECT_EQ(doc["k0"], "first");
        EXPECT_EQ(doc["k250"], "again");
        EXPECT_EQ(doc["k499"], "last");
        EXPECT_EQ(doc["k251"], 251);
        EXPECT_EQ(std::prev(doc.end()).key(), "new");
    }
}

TEST(YamlJson, AnchorsAndAliases) {
    EXPECT_EQ(jsonOf("base: &b {x: 1, y: [a, b]}\n"
                     "copy: *b\n"
                     "list: &l [1, 2]\n"
                     "again: [*l, *l]\n"
                     "name: &n hello\n"
                     "ref: *n\n"
                     "*n : keyed\n"
                     "&k key: v\n"
                     "byKey: *k\n"
                     "num: &v 1\n"
                     "num2: &v 2\n"
                     "latest: *v\n"),
              R"({"base":{"x":1,"y":["a","b"]},"copy":{"x":1,"y":["a","b"]},"list":[1,2],"again":[[1,2],[1,2]],)"
              R"("name":"hello","ref":"hello","hello":"keyed","key":"v","byKey":"key","num":1,"num2":2,"latest":2})");
    // An anchored scalar key is text as a key; through an alias as a value it reads as its scalar,
    // and through an alias as a key it is its text as written again.
    EXPECT_EQ(jsonOf("&k true: x\nv: *k\n&n 0x10: a\nw: *n\nnum: &h 0x1F\n*h : hex\n*k : again\n"),
              R"({"true":"again","v":true,"0x10":"a","w":16,"num":31,"0x1F":"hex"})");
    EXPECT_NE(errorOf("a: *missing\n").find("line 1, column 4"), std::string::npos);
    // An alias inside its own anchor's node is unknown, not a loop.
    EXPECT_NE(errorOf("a: &x [1, *x]\n"), "");
}

TEST(YamlJson, MergeKeysExpandWithExplicitKeysWinning) {
    const std::string bases = "one: &o {a: 1, b: 1}\ntwo: &t {b: 2, c: 2}\n";
    struct Case {
        const char* mapping;
        const char* expected;
    };
    const Case cases[] = {
        {"<<: *o", R"({"a":1,"b":1})"},
        {"<<: *o\n  c: 3", R"({"a":1,"b":1,"c":3})"},
        {"<<: *o\n  b: 10", R"({"a":1,"b":10})"},
        {"b: 10\n  <<: *o", R"({"b":10,"a":1})"},
        {"z: 0\n  <<: *o\n  a: 5", R"({"z":0,"a":5,"b":1})"},
        {"<<: [*o, *t]", R"({"a":1,"b":1,"c":2})"},
        {"<<: [*t, *o]", R"({"b":2,"c":2,"a":1})"},
        {"<<: [*o, *t]\n  c: 3\n  b: 4", R"({"a":1,"b":4,"c":3})"},
        {"<<: {a: 9, d: 9}\n  d: 1", R"({"a":9,"d":1})"},
        {"'<<': *o", R"({"<<":{"a":1,"b":1}})"},
        {"<<: *o\n  <<: *t", R"({"a":1,"b":1,"c":2})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        const Json doc = parseYamlOrJson(bases + "m:\n  " + c.mapping + "\n");
        EXPECT_EQ(toJsonText(doc["m"]), c.expected);
        EXPECT_EQ(toJsonText(doc["one"]), R"({"a":1,"b":1})"); // the anchored node is not touched
    }
    for (const char* bad : {"m: {<<: 1}\n", "m: {<<: [*o, 2]}\n", "m: {<<: [[1]]}\n", "m: {<<: }\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(errorOf(bases + bad).find("merge key"), std::string::npos) << errorOf(bases + bad);
    }
}

TEST(YamlJson, TextThatLooksLikeJsonIsTriedAsJsonFirst) {
    struct Case {
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"b": 1, "a": [1.5, "x", null, true, -3]})", R"({"b":1,"a":[1.5,"x",null,true,-3]})"},
        {"\xEF\xBB\xBF  \n {\"a\": \"\\u00e9\"}", "{\"a\":\"\xC3\xA9\"}"},
        {R"({"<<": {"a": 1}})", R"({"<<":{"a":1}})"},
        {"[1, 2, 18446744073709551615]", "[1,2,18446744073709551615]"},
        // Not JSON, so read as YAML.
        {"{mode: rule}", R"({"mode":"rule"})"},
        {"[1, 0x10, three]", R"([1,16,"three"])"},
        {"{\"a\": 1} # a comment", R"({"a":1})"},
        {"{\"a\": 'single'}", R"({"a":"single"})"},
        {"[a, b]\n", R"(["a","b"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jsonOf(c.text), c.expected);
    }
    // Neither JSON nor YAML: the YAML error is the one reported.
    EXPECT_NE(errorOf("{\"a\": [1, 2}").find("YAML: "), std::string::npos);
}

TEST(YamlJson, JsonTextOnlyReadsJsonAndIsNoDocumentParse) {
    const auto before = yamlParseCount();
    const auto read = [](std::string_view text) {
        const auto json = parseJsonText(text);
        return json ? toJsonText(*json) : std::string("none");
    };
    EXPECT_EQ(read(R"({"b": 1, "a": 2, "b": {"x": [1.5, null]}})"), R"({"b":{"x":[1.5,null]},"a":2})");
    EXPECT_EQ(read("\xEF\xBB\xBF[\"\\u00e9\"]"), "[\"\xC3\xA9\"]");
    // Objects inside arrays inside objects, each finished in its own place.
    EXPECT_EQ(read(R"({"p": [{"n": "a", "o": {"x": 1}}, {"n": "b"}, []], "q": {}})"),
              R"({"p":[{"n":"a","o":{"x":1}},{"n":"b"},[]],"q":{}})");
    // Past the linear scan a repeated key is still found in its first place.
    std::string many = "{";
    std::string expected = "{";
    for (int i = 0; i < 40; ++i) {
        many += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
        expected += "\"k" + std::to_string(i) + "\":" + (i == 7 ? std::string("\"late\"") : std::to_string(i)) +
                    (i == 39 ? "}" : ",");
    }
    many += "\"k7\": \"late\"}";
    EXPECT_EQ(read(many), expected);
    // What the YAML reader would take is no JSON here.
    for (const char* text : {"{mode: rule}", "{\"a\": 1} # a comment", "", "{\"a\": 1} {}", "{\"a\": [1, 2}"}) {
        EXPECT_EQ(read(text), "none") << text;
    }
    EXPECT_THROW(parseJsonText(std::string(300, '[') + std::string(300, ']')), YamlError);
    EXPECT_EQ(yamlParseCount(), before);
}

TEST(YamlJson, AFilteredJsonReadKeepsOnlyItsKeysAndRefusesWhatTheFullReadRefuses) {
    // The root keeps "p" and "r"; the objects under it take every key; the objects below those
    // keep "a" only; deeper objects keep everything again.
    const JsonKeptKeys kept{{"p", "r"}, {}, {"a"}};
    const auto read = [&kept](std::string_view text) {
        const auto json = parseJsonText(text, kept);
        return json ? toJsonText(*json) : std::string("none");
    };
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"x": {"a": 1}, "p": {"n": {"a": {"deep": {"z": 1}}, "b": [1, {"a": 2}]}, "m": 3}, "y": [[]]})",
         R"({"p":{"n":{"a":{"deep":{"z":1}}},"m":3}})"},
        // A repeated kept key still keeps its first place and takes the later value; a repeated
        // dropped one is dropped each time.
        {R"({"r": 1, "x": 2, "p": {}, "r": {"k": [true]}, "x": {"a": 1}})", R"({"r":{"k":[true]},"p":{}})"},
        // Arrays count as a depth: the objects in an array under "p" are at depth 2.
        {R"({"p": [{"a": 1, "b": 2}, [{"b": 3}], "s", null]})", R"({"p":[{"a":1},[{"b":3}],"s",null]})"},
        {R"({"x": 1})", "{}"},
        {R"(["top", {"p": 1, "x": 2}, [{"a": 1, "b": 2}]])", R"(["top",{"p":1,"x":2},[{"a":1}]])"},
        {R"("just text")", R"("just text")"},
        // Bad syntax inside a dropped value, or after it, fails the whole read as it would in full.
        {R"({"x": {"a": [1, 2}, "p": 1})", "none"},
        {R"({"x": "cut short)", "none"},
        {R"({"x": 1, "p": 2} trailing)", "none"},
        {"{\"x\": \"\xFF\", \"p\": 1}", "none"},
        {"", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.text), c.expected) << c.text;
    }
    // The depth cap counts the dropped containers too.
    const std::string deepDropped = "{\"x\": " + std::string(300, '[') + std::string(300, ']') + ", \"p\": 1}";
    EXPECT_THROW(parseJsonText(deepDropped), YamlError);
    EXPECT_THROW(parseJsonText(deepDropped, kept), YamlError);
    const std::string atTheCap = "{\"x\": " + std::string(255, '[') + std::string(255, ']') + ", \"p\": 1}";
    EXPECT_TRUE(parseJsonText(atTheCap).has_value());
    EXPECT_EQ(read(atTheCap), R"({"p":1})");
}

TEST(YamlJson, ReservingKeysMovesTheValuesRatherThanCopyingThem) {
    Json config = Json::parse(R"({"proxies": [{"name": "a"}], "rules": ["MATCH,DIRECT"]})");
    const Json* proxies = &config["proxies"][0];
    reserveKeys(config, 8);
    // The values moved: the nested value is the same object, not a copy of it.
    EXPECT_EQ(&config["proxies"][0], proxies);
    for (int i = 0; i < 8; ++i) {
        config["k" + std::to_string(i)] = i;
    }
    EXPECT_EQ(&config["proxies"][0], proxies);
    EXPECT_EQ(toJsonText(config), R"({"proxies":[{"name":"a"}],"rules":["MATCH,DIRECT"],"k0":0,"k1":1,"k2":2,)"
                                  R"("k3":3,"k4":4,"k5":5,"k6":6,"k7":7})");
    Json list = Json::array({1, 2});
    reserveKeys(list, 4); // not an object: untouched
    EXPECT_EQ(toJsonText(list), "[1,2]");
}

TEST(YamlJson, AStringIsWrittenAsTheJsonLibraryWritesIt) {
    const std::string cases[] = {
        "",
        "plain text: rules and proxies",
        "quote \" backslash \\ slash / del \x7f",
        std::string("controls \b\f\n\r\t \x01\x1f and a nul \0 inside", 36),
        "\xC3\xA9 \xE2\x80\xAF \xF0\x9F\x90\xBE \xEF\xBF\xBF \xF4\x8F\xBF\xBF", // two to four bytes, the last code point
        "overlong \xC0\xAF", "surrogate \xED\xA0\x80", "past the range \xF4\x90\x80\x80",
        "cut short \xE2\x80", "lone continuation \x80 here", "\xFF",
    };
    for (const std::string& text : cases) {
        std::string written = "prefix:";
        appendJsonString(written, text);
        EXPECT_EQ(written, "prefix:" + toJsonText(Json(text))) << text;
    }
}

TEST(YamlJson, EmptyDocumentsGiveNullAndOnlyTheFirstDocumentIsRead) {
    for (const char* text : {"", "   \n", "# only a comment\n", "---\n", "---\n...\n"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parseYamlOrJson(text).is_null());
    }
    EXPECT_TRUE(parseYamlOrJson(std::string_view()).is_null());
    EXPECT_EQ(jsonOf("a: 1\n---\nb: 2\n"), R"({"a":1})");
    EXPECT_EQ(jsonOf("--- [1]\n--- [2]\n"), "[1]");
    EXPECT_EQ(jsonOf("%YAML 1.2\n---\n- 1\n...\n"), "[1]");
}

TEST(YamlJson, BadYamlGivesLibyamlsProblemWithLineAndColumn) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"a: b: c\n", "mapping values are not allowed in this context at line 1, column 5"},
        {"a: 1\nb: [1, 2\nc: 3\n",
         "did not find expected ',' or ']' at line 3, column 2 (while parsing a flow sequence at line 2, column 4)"},
        {"a: 'open\n", "found unexpected end of stream"},
        {"a:\n  - 1\n - 2\n", "line 3, column 2"},
        {"a: \"\\q\"\n", "found unknown escape character"},
        {"a: \xFF\n", "at byte 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = errorOf(c.text);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.rfind("YAML: ", 0), 0u) << error;
    }
}

TEST(YamlJson, AliasBombsFailCleanlyAndQuickly) {
    std::string laughs = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
    for (char level = 'b'; level <= 'i'; ++level) {
        const std::string previous = std::string("*") + char(level - 1);
        laughs += std::string(1, level) + ": &" + level + " [";
        for (int i = 0; i < 10; ++i) {
            laughs += (i ? "," : "") + previous;
        }
        laughs += "]\n";
    }
    // One modest anchor, referenced far more often than a real document would.
    std::string wide = "x: &x [";
    for (int i = 0; i < 1000; ++i) {
        wide += i ? ",1" : "1";
    }
    wide += "]\ny: [";
    for (int i = 0; i < 300; ++i) {
        wide += i ? ",*x" : "*x";
    }
    wide += "]\n";
    // Anchors nested in anchors, each holding its own copy of everything below.
    std::string nested;
    for (int i = 0; i < 200; ++i) {
        nested += "&n" + std::to_string(i) + " [";
    }
    for (int i = 0; i < 3000; ++i) {
        nested += i ? ",1" : "1";
    }
    nested += std::string(200, ']') + "\n";

    for (const std::string& bomb : {laughs, wide, nested}) {
        const auto start = std::chrono::steady_clock::now();
        const std::string error = errorOf(bomb);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_NE(error.find("anchors and aliases expand to more than 250000 nodes at line"), std::string::npos) << error;
        // Generous for sanitizer builds on a loaded machine; an unbounded expansion takes far longer.
        EXPECT_LT(took, std::chrono::seconds(30));
    }
    // The budget grows with the input: a larger floor lets the same wide document through.
    EXPECT_EQ(parseYaml(wide, YamlLimits{.minAliasNodes = 400'000})["y"].size(), 300u);
}

TEST(YamlJson, DeepNestingFailsCleanly) {
    // Flow and block nesting far past the cap, in YAML and in JSON.
    const std::string flow(200000, '[');
    std::string block;
    for (int i = 0; i < 300; ++i) {
        block += std::string(static_cast<std::size_t>(i), ' ') + "a:\n";
    }
    std::string json;
    for (int i = 0; i < 100000; ++i) {
        json += "{\"a\":";
    }
    EXPECT_NE(errorOf(flow).find("nesting deeper than 256 levels"), std::string::npos) << errorOf(flow);
    EXPECT_NE(errorOf(block).find("YAML: nesting deeper than 256 levels at line 257"), std::string::npos)
        << errorOf(block);
    EXPECT_NE(errorOf(json).find("JSON: nesting deeper than 256 levels"), std::string::npos) << errorOf(json);
    try {
        (void)parseYaml(flow);
        ADD_FAILURE() << "no error";
    } catch (const YamlError& e) {
        EXPECT_NE(std::string(e.what()).find("YAML: nesting deeper than 256 levels at line 1, column 257"),
                  std::string::npos)
            << e.what();
    }

    // Right at the cap it reads; an alias that carries a deep node below the cap does not.
    const YamlLimits small{.maxDepth = 6};
    EXPECT_EQ(jsonOf("[[[[[[1]]]]]]"), "[[[[[[1]]]]]]");
    EXPECT_EQ(errorOf("[[[[[[1]]]]]]", small), "");
    EXPECT_NE(errorOf("[[[[[[[1]]]]]]]", small), "");
    EXPECT_EQ(errorOf("a: &d [[[1]]]\nb: [[*d]]\n", small), "");
    EXPECT_NE(errorOf("a: &d [[[1]]]\nb: [[[*d]]]\n", small).find("nesting deeper than 6 levels at line 2"),
              std::string::npos);
}

TEST(YamlJson, AGeneratedLargeSubscriptionReads) {
    const std::string text = sample::sampleSubscription();
    ASSERT_GT(text.size(), 4u << 20);
    const Json doc = parseYamlOrJson(text);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["mixed-port"], 7890);
    EXPECT_EQ(doc["external-controller"], "127.0.0.1:9090");
    ASSERT_EQ(doc["proxies"].size(), 9000u);
    ASSERT_EQ(doc["proxy-groups"].size(), 30u);
    EXPECT_EQ(doc["rules"].size(), 40001u);
    EXPECT_EQ(doc["rules"].back(), "MATCH,Group 0");
    EXPECT_EQ(doc["proxies"][0]["port"], 20000);
    EXPECT_EQ(doc["proxies"][1]["ws-opts"]["headers"]["Host"], "cdn0001.example.com");
    // The shared TLS settings are merged where "<<" stands.
    EXPECT_EQ(toJsonText(doc["proxies"][2]),
              "{\"name\":\"\xF0\x9F\x87\xB8\xF0\x9F\x87\xAC SG 0002\",\"tls\":true,\"skip-cert-verify\":false,"
              "\"client-fingerprint\":\"chrome\",\"alpn\":[\"h2\",\"http/1.1\"],\"type\":\"trojan\","
              "\"server\":\"node0002.example.net\",\"port\":8443,\"password\":\"tr-0002-b7d9\","
              "\"sni\":\"node0002.example.net\",\"udp\":true}");
    EXPECT_EQ(doc["proxy-groups"][0]["proxies"].size(), 29u + 1u + 9000u);

    // Groups that share one proxy list through aliases stay well inside the alias budget.
    const Json shared = parseYaml(sample::sampleSubscription({.sharedGroupLists = true}));
    ASSERT_EQ(shared["proxy-groups"].size(), 30u);
    EXPECT_EQ(shared["proxy-groups"][29]["proxies"].size(), 9000u);
    EXPECT_EQ(shared["proxy-groups"][29]["proxies"], shared["proxy-groups"][0]["proxies"]);
}
