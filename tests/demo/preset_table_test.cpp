// The demo's preset reader on the table of preset cases that every reader
// of the format runs (tests/presets/cases.json: each document, accepted
// with the values it must give, or refused naming the key at fault), its
// field list against the schema, hostile documents, and the seeded first
// state of every shipped preset against the table of hashes that the
// Python package and the viewer are held to.
//
// PATTERNA_WRITE_SEEDED_HASHES=FILE demo_preset_tests writes that table from this reader
// and seeding instead of checking it (after a deliberate change of the
// seeding); review the difference before committing it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "demo_fixture.h"
#include "patterna.h"
#include "preset.h"
#include "seeding.h"

namespace demo_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kTable = PRESET_TABLE;  // tests/presets
const fs::path kPresets = DEMO_PRESETS;

json ReadJson(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return json::parse(in);
}

// Every key of a preset as the reader gives it, by dotted path.
std::map<std::string, json> Values(const demo::Preset& preset) {
    std::map<std::string, json> values;
    const ModelParams& p = preset.params;
    values["description"] = preset.description;
    values["model"] = preset.model == demo::ModelKind::kLine ? "line" : "planar";
    values["dt"] = p.dt;
    values["dx"] = p.dx;
    values["width"] = p.width;
    values["height"] = p.height;
    values["steps"] = p.steps;
    for (const auto& [name, s] : {std::pair<const char*, const SpeciesParams&>{"u", p.u},
                                  std::pair<const char*, const SpeciesParams&>{"v", p.v}}) {
        const std::string g = name;
        values[g + ".coefU"] = s.coefU;
        values[g + ".coefV"] = s.coefV;
        values[g + ".constant"] = s.constant;
        values[g + ".limit"] = s.limit;
        values[g + ".decay"] = s.decay;
        values[g + ".diffusion"] = s.diffusion;
        values[g + ".scale"] = s.scale;
        values[g + ".seedMin"] = s.seedMin;
        values[g + ".seedMax"] = s.seedMax;
        values[g + ".color"] = s.color;
    }
    values["calls"] = preset.calls;
    const char* modes[] = {"random", "noise", "square", "band"};
    values["seed.mode"] = modes[int(preset.seed.mode)];
    values["seed.value"] = preset.seed.value;
    values["seed.size"] = preset.seed.size;
    values["seed.wave"] = preset.seed.wave;
    values["seed.u"] = preset.seed.u;
    values["seed.v"] = preset.seed.v;
    values["output.scale"] = preset.scale;
    values["output.frameEvery"] = preset.frame_every;
    return values;
}

// Equal as the format means it: numbers by value (and sign, so -0 is
// not 0), everything else as JSON.
bool Same(const json& got, const json& want) {
    if (got.is_number() && want.is_number()) {
        const double a = got.get<double>(), b = want.get<double>();
        return a == b && std::signbit(a) == std::signbit(b);
    }
    return got == want;
}

struct Loaded {
    bool ok;
    demo::Preset preset;
    demo::PresetError error;
};

Loaded Load(const fs::path& path, const std::vector<demo::Override>& overrides = {}) {
    Loaded loaded;
    loaded.ok = demo::LoadPreset(path.string(), overrides, &PatternaModelBytes, &loaded.preset,
                                 &loaded.error);
    return loaded;
}

TEST(PresetTable, EveryCaseHasTheVerdictOfTheTable) {
    const json cases = ReadJson(kTable / "cases.json");
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(kTable / "cases")) {
        files.insert(entry.path().stem().string());
    }
    std::set<std::string> listed;
    for (const auto& item : cases.items()) listed.insert(item.key());
    EXPECT_EQ(files, listed) << "every document of tests/presets/cases has one entry in cases.json";

    for (const auto& [name, verdict] : cases.items()) {
        SCOPED_TRACE(name + ": " + verdict.value("why", ""));
        const Loaded loaded = Load(kTable / "cases" / (name + ".json"));
        if (verdict.contains("refuse")) {
            EXPECT_FALSE(loaded.ok);
            if (loaded.ok) continue;
            EXPECT_EQ(loaded.error.key, verdict["refuse"].get<std::string>()) << loaded.error.message;
            // One line, naming the file and the key.
            EXPECT_EQ(loaded.error.message.find('\n'), std::string::npos) << loaded.error.message;
            EXPECT_NE(loaded.error.message.find(name + ".json"), std::string::npos);
            if (!loaded.error.key.empty()) {
                EXPECT_NE(loaded.error.message.find("'" + loaded.error.key + "'"),
                          std::string::npos) << loaded.error.message;
            }
            continue;
        }
        ASSERT_TRUE(loaded.ok) << loaded.error.message;
        const auto values = Values(loaded.preset);
        for (const auto& [key, want] : verdict["values"].items()) {
            ASSERT_EQ(values.count(key), 1u) << key;
            EXPECT_TRUE(Same(values.at(key), want))
                << key << ": got " << values.at(key).dump() << ", want " << want.dump();
        }
    }
}

// The schema's keys in order, each with its own object and whether a
// preset must give it.
struct SchemaKey {
    std::string path;
    json schema;
    bool required;
};

std::vector<SchemaKey> SchemaKeys() {
    const json schema = ReadJson(kPresets / "preset.schema.json");
    std::vector<SchemaKey> keys;
    auto required = [](const json& object, const std::string& key) {
        if (!object.contains("required")) return false;
        for (const json& name : object["required"]) {
            if (name == key) return true;
        }
        return false;
    };
    // nlohmann's objects are sorted, so the order comes from the file's text
    // through ordered_json.
    std::ifstream in(kPresets / "preset.schema.json", std::ios::binary);
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(in);
    for (const auto& [name, property] : ordered["properties"].items()) {
        if (property.contains("properties")) {
            const bool group_required = required(schema, name);
            for (const auto& [field, sub] : property["properties"].items()) {
                keys.push_back({name + "." + field, json::parse(sub.dump()),
                                group_required && required(json::parse(property.dump()), field)});
            }
        } else {
            keys.push_back({name, json::parse(property.dump()), required(schema, name)});
        }
    }
    return keys;
}

TEST(PresetTable, ReaderKnowsExactlyTheSchemasKeys) {
    const std::vector<SchemaKey> keys = SchemaKeys();
    const std::vector<demo::PresetFieldInfo> fields = demo::PresetFields();
    ASSERT_EQ(fields.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const SchemaKey& key = keys[i];
        const demo::PresetFieldInfo& field = fields[i];
        SCOPED_TRACE(key.path);
        EXPECT_EQ(field.path, key.path);
        EXPECT_EQ(field.required, key.required);
        const json& s = key.schema;
        if (s.contains("enum")) {
            EXPECT_EQ(field.kind, "enum");
            EXPECT_EQ(json(field.words), s["enum"]);
        } else if (s["type"] == "string") {
            EXPECT_EQ(field.kind, s.contains("pattern") ? "colour" : "string");
        } else if (s["type"] == "integer") {
            EXPECT_EQ(field.kind, "integer");
            EXPECT_EQ(field.lo, s["minimum"].get<int64_t>());
            EXPECT_EQ(field.hi, s["maximum"].get<int64_t>());
        } else {
            EXPECT_EQ(s["type"], "number");
            EXPECT_EQ(field.kind, "number");
            EXPECT_EQ(field.has_above, s.contains("exclusiveMinimum"));
            EXPECT_EQ(field.has_min, s.contains("minimum"));
            if (field.has_above) {
                EXPECT_EQ(field.bound, s["exclusiveMinimum"].get<double>());
            }
            if (field.has_min) {
                EXPECT_EQ(field.bound, s["minimum"].get<double>());
            }
        }
    }
}

TEST(PresetTable, EveryKeyHasARefusedCase) {
    const json cases = ReadJson(kTable / "cases.json");
    std::set<std::string> refused;
    for (const auto& item : cases.items()) {
        if (item.value().contains("refuse")) refused.insert(item.value()["refuse"]);
    }
    for (const SchemaKey& key : SchemaKeys()) {
        EXPECT_EQ(refused.count(key.path), 1u) << key.path << " has no refused case in the table";
    }
}

// The schema's defaults are what a preset that leaves a key out gets.
TEST(PresetTable, OmittedKeysTakeTheSchemasDefaults) {
    const Loaded loaded = Load(kTable / "cases" / "minimal.json");
    ASSERT_TRUE(loaded.ok) << loaded.error.message;
    const auto values = Values(loaded.preset);
    int checked = 0;
    for (const SchemaKey& key : SchemaKeys()) {
        if (!key.schema.contains("default")) continue;
        EXPECT_TRUE(Same(values.at(key.path), key.schema["default"])) << key.path;
        ++checked;
    }
    EXPECT_GT(checked, 5);
}

// Hostile documents: refused with one clear line, quickly, never a crash.
TEST(PresetTable, HugeDocumentIsRefusedUnread) {
    const fs::path path = fs::path(testing::TempDir()) / "preset-50mb.json";
    {
        std::ofstream out(path, std::ios::binary);
        out << "{\"description\": \"";
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 50; ++i) out << chunk;
        out << "\"}";
    }
    const Loaded loaded = Load(path);
    fs::remove(path);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error.key, "");
    EXPECT_NE(loaded.error.message.find("larger than 1048576 bytes"), std::string::npos)
        << loaded.error.message;
}

TEST(PresetTable, DeepValueOnTheCommandLineIsRefused) {
    // --set reads its value as JSON under the same limits as the file.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Loaded loaded = Load(kTable / "cases" / "base.json", {{"description=" + deep}});
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error.key, "description");
    EXPECT_NE(loaded.error.message.find("nested deeper than 32 levels"), std::string::npos)
        << loaded.error.message.substr(0, 200);
    EXPECT_LT(loaded.error.message.size(), 200u);
}

// The program itself on hostile files: exit status 2, one line, no crash.
TEST_F(DemoTest, HostilePresetFilesGetOneLineAndStatus2) {
    struct Hostile {
        std::string name, text, expected;
    };
    const std::vector<Hostile> cases = {
        {"deep", std::string(100000, '[') + std::string(100000, ']'), "nested deeper than 32"},
        {"deep_objects", [] {
             std::string text;
             for (int i = 0; i < 100000; ++i) text += "{\"a\":";
             return text + "1" + std::string(100000, '}');
         }(), "nested deeper than 32"},
        {"huge", "{\"description\": \"" + std::string(50u << 20, 'x') + "\"}",
         "larger than 1048576 bytes"},
        {"huge_number", "{\"dt\": 1" + std::string(400, '0') + "}", "not valid JSON"},
    };
    for (const Hostile& c : cases) {
        const std::string path = WritePresetText(c.name, c.text);
        const Result result = Run(Quote(path));
        EXPECT_EQ(result.status, 2) << c.name << ": " << result.err.substr(0, 300);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.name;
        EXPECT_LT(result.err.size(), 400u) << c.name;
        EXPECT_NE(result.err.find(c.expected), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(Left(), std::set<std::string>{}) << c.name;
    }
}

// --list shows the presets, not the schema that lies beside them.
TEST_F(DemoTest, ListShowsThePresetsAndNotTheSchema) {
    const Result result = Run("--list");
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> names;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        names.push_back(name);
    }
    std::vector<std::string> shipped;
    for (const auto& entry : fs::directory_iterator(kPresets)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > 5 && file.find(".schema.") == std::string::npos) {
            shipped.push_back(entry.path().stem().string());
        }
    }
    std::sort(shipped.begin(), shipped.end());
    EXPECT_EQ(names, shipped);
    EXPECT_EQ(result.out.find("schema"), std::string::npos) << result.out;
}

// ---- seeding -------------------------------------------------------------

// The library linked into the tests, as the demo would have loaded it.
demo::PatternaApi LinkedApi() {
    demo::PatternaApi api;
    api.SetInit = &SetInit;
    api.SetInit1 = &SetInit1;
    api.PatternaSeedRandom = &PatternaSeedRandom;
    api.PatternaReadFields = &PatternaReadFields;
    api.PatternaWriteFields = &PatternaWriteFields;
    api.PatternaReadLine = &PatternaReadLine;
    api.PatternaWriteLine = &PatternaWriteLine;
    api.PatternaSeedShape = &PatternaSeedShape;
    api.PatternaSeedShapeLine = &PatternaSeedShapeLine;
    return api;
}

static_assert(sizeof(double) == 8, "fields hash as float64");

// SHA-256, the hash that Python's hashlib and node's crypto compute as well.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
            std::abort();
        }
    }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    Sha256& Add(const void* data, size_t size) {
        if (EVP_DigestUpdate(context_, data, size) != 1) std::abort();
        return *this;
    }

    // The digest as 64 lower-case hex digits; the object is spent after.
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context_, digest, &size) != 1) std::abort();
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < size; ++i) {
            hex += kDigits[digest[i] >> 4];
            hex += kDigits[digest[i] & 15];
        }
        return hex;
    }

private:
    EVP_MD_CTX* context_;
};

// SHA-256 of the fields of preset.model after the demo's seeding: U then
// V, float64 little-endian (the x86 order of these tests), the plane row
// after row (cell (x, y) at x + y * width), the line cell after cell.
std::string SeededHash(const demo::Preset& preset) {
    const demo::PatternaApi api = LinkedApi();
    Initialize(preset.params);
    demo::Seed(api, preset);
    const bool line = preset.model == demo::ModelKind::kLine;
    const size_t cells = line ? size_t(PATTERNA_LINE_CELLS) : size_t(preset.params.width) * size_t(preset.params.height);
    std::vector<double> u(cells), v(cells);
    if (line) {
        PatternaReadLine(u.data(), v.data());
    } else {
        PatternaReadFields(u.data(), v.data());
    }
    Delete();
    return Sha256().Add(u.data(), cells * 8).Add(v.data(), cells * 8).Hex();
}

std::vector<fs::path> ShippedPresets() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kPresets)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".json" &&
            name.find(".schema.") == std::string::npos) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SeededPresets, HashOfKnownBytes) {
    EXPECT_EQ(Sha256().Hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256().Add("abc", 3).Hex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string million(1000000, 'a');
    EXPECT_EQ(Sha256().Add(million.data(), million.size()).Hex(),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every host seeds the plane and the line of a preset the way the demo
// seeds a preset of that model, so the table holds both: "planar" as the
// demo seeds the preset on the grid, "line" on the line.
TEST(SeededPresets, EveryShippedPresetStartsFromTheTablesFields) {
    json table;
    for (const fs::path& file : ShippedPresets()) {
        Loaded loaded = Load(file);
        ASSERT_TRUE(loaded.ok) << loaded.error.message;
        demo::Preset preset = loaded.preset;
        json hashes;
        for (const demo::ModelKind model : {demo::ModelKind::kPlanar, demo::ModelKind::kLine}) {
            preset.model = model;
            hashes[model == demo::ModelKind::kLine ? "line" : "planar"] = SeededHash(preset);
        }
        table[file.stem().string()] = hashes;
    }
    ASSERT_EQ(table.size(), 6u);
    const char* write = std::getenv("PATTERNA_WRITE_SEEDED_HASHES");
    if (write != nullptr && *write != '\0') {
        // The shipped presets' part only: the cases come from their closed
        // form (python/tests/test_seeded_shapes.py), not from this reader.
        json document = ReadJson(kTable / "seeded_hashes.json");
        document["presets"] = table;
        std::ofstream(write) << document.dump(2) << "\n";
        GTEST_SKIP() << "wrote " << write;
    }
    const json expected = ReadJson(kTable / "seeded_hashes.json")["presets"];
    EXPECT_EQ(table, expected) << table.dump(2);
}

// The cases on a uniform background, whose hashes come from the seeding
// rules alone: an odd square on the line and on an odd grid.
TEST(SeededPresets, ShapeCasesStartFromTheirClosedForm) {
    const json cases = ReadJson(kTable / "seeded_hashes.json")["cases"];
    ASSERT_GE(cases.size(), 2u);
    for (const auto& [name, expected] : cases.items()) {
        SCOPED_TRACE(name);
        Loaded loaded = Load(kTable / "cases" / (name + ".json"));
        ASSERT_TRUE(loaded.ok) << loaded.error.message;
        demo::Preset preset = loaded.preset;
        for (const auto& [model, hash] : expected.items()) {
            preset.model = model == "line" ? demo::ModelKind::kLine : demo::ModelKind::kPlanar;
            EXPECT_EQ(SeededHash(preset), hash.get<std::string>()) << model;
        }
    }
}

// The shapes differ from the noise they lie on, and the band's edge is
// wavy: a seeding that painted nothing would give the noise's hash.
TEST(SeededPresets, ShapesChangeTheNoise) {
    for (const char* name : {"rings", "stripes"}) {
        Loaded loaded = Load(kPresets / (std::string(name) + ".json"));
        ASSERT_TRUE(loaded.ok) << loaded.error.message;
        demo::Preset noise = loaded.preset;
        noise.seed.mode = demo::SeedMode::kNoise;
        EXPECT_NE(SeededHash(loaded.preset), SeededHash(noise)) << name;
    }
}

}  // namespace
}  // namespace demo_test
