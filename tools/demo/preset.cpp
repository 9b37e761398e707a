#include "preset.h"

#include "blow_up.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/memory_budget.h"

namespace demo {
namespace {

// Kept in the order written, so that a preset's first fault is the first
// one in the file, as every reader of the format reports it.
using json = nlohmann::ordered_json;

constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;
constexpr int64_t kUint32Max = UINT32_MAX;

enum class Kind { kNumber, kInteger, kColor, kText, kModel, kSeedMode };

// The bound of a number: none, greater than, or at least.
enum class Bound { kNone, kAbove, kMin };

// One field of a preset.  store receives a value that Check has already
// accepted (and, for colours, turned into the library's 0x00BBGGRR).
struct Field {
    const char* path;
    Kind kind;
    bool required;
    const char* meaning;
    void (*store)(Preset&, const json&);
    int64_t lo = kInt32Min;  // integers
    int64_t hi = kInt32Max;
    Bound bound = Bound::kNone;  // numbers
    double limit = 0.0;
};

#define SPECIES_FIELDS(s, S)                                                              \
    {#s ".coefU", Kind::kNumber, true, "coefficient of U in the production of " S,        \
     [](Preset& p, const json& j) { p.params.s.coefU = j.get<double>(); }},               \
    {#s ".coefV", Kind::kNumber, true, "coefficient of V in the production of " S,        \
     [](Preset& p, const json& j) { p.params.s.coefV = j.get<double>(); }},               \
    {#s ".constant", Kind::kNumber, true, "constant term of the production of " S,        \
     [](Preset& p, const json& j) { p.params.s.constant = j.get<double>(); }},            \
    {#s ".limit", Kind::kNumber, true, "the production of " S " is held within 0..limit", \
     [](Preset& p, const json& j) { p.params.s.limit = j.get<double>(); }},               \
    {#s ".decay", Kind::kNumber, true, "decay rate of " S,                                \
     [](Preset& p, const json& j) { p.params.s.decay = j.get<double>(); }},               \
    {#s ".diffusion", Kind::kNumber, true, "diffusion coefficient of " S,                 \
     [](Preset& p, const json& j) { p.params.s.diffusion = j.get<double>(); },            \
     0, 0, Bound::kMin, 0.0},                                                             \
    {#s ".scale", Kind::kNumber, true, "full-scale level of " S " (seeding and display)", \
     [](Preset& p, const json& j) { p.params.s.scale = j.get<double>(); },                \
     0, 0, Bound::kAbove, 0.0},                                                           \
    {#s ".seedMin", Kind::kInteger, true, "low end of the random seed of " S ", percent", \
     [](Preset& p, const json& j) { p.params.s.seedMin = j.get<int32_t>(); }},            \
    {#s ".seedMax", Kind::kInteger, true, "high end of the random seed of " S ", percent",\
     [](Preset& p, const json& j) { p.params.s.seedMax = j.get<int32_t>(); }},            \
    {#s ".color", Kind::kColor, true, "display colour of " S ", \"#rrggbb\"",             \
     [](Preset& p, const json& j) { p.params.s.color = j.get<int32_t>(); }}

const Field kFields[] = {
    {"description", Kind::kText, false, "one line telling what the preset shows",
     [](Preset& p, const json& j) { p.description = j.get<std::string>(); }},
    {"model", Kind::kModel, true, "\"planar\" (a picture) or \"line\" (a bar chart)",
     [](Preset& p, const json& j) {
         p.model = j.get<std::string>() == "line" ? ModelKind::kLine : ModelKind::kPlanar;
     }},
    {"dt", Kind::kNumber, true, "length of one explicit Euler step",
     [](Preset& p, const json& j) { p.params.dt = j.get<double>(); }, 0, 0, Bound::kAbove, 0.0},
    {"dx", Kind::kNumber, true, "grid spacing",
     [](Preset& p, const json& j) { p.params.dx = j.get<double>(); }, 0, 0, Bound::kAbove, 0.0},
    {"width", Kind::kInteger, true, "cells of the planar grid along x",
     [](Preset& p, const json& j) { p.params.width = j.get<int32_t>(); }, 1},
    {"height", Kind::kInteger, true, "cells of the planar grid along y",
     [](Preset& p, const json& j) { p.params.height = j.get<int32_t>(); }, 1},
    {"steps", Kind::kInteger, true, "iterations per RD/RD1 call, two Euler steps each",
     [](Preset& p, const json& j) { p.params.steps = j.get<int32_t>(); }, 1},
    SPECIES_FIELDS(u, "U"),
    SPECIES_FIELDS(v, "V"),
    {"calls", Kind::kInteger, true, "number of RD (or RD1) calls of the run",
     [](Preset& p, const json& j) { p.calls = j.get<int32_t>(); }, 1},
    {"seed.mode", Kind::kSeedMode, false,
     "\"random\" (library, clock-seeded), \"noise\" (repeatable), \"square\" or \"band\"",
     [](Preset& p, const json& j) {
         const std::string mode = j.get<std::string>();
         p.seed.mode = mode == "noise"    ? SeedMode::kNoise
                       : mode == "square" ? SeedMode::kSquare
                       : mode == "band"   ? SeedMode::kBand
                                          : SeedMode::kRandom;
     }},
    {"seed.value", Kind::kInteger, false,
     "seed of the library's generator for \"noise\", \"square\" and \"band\"",
     [](Preset& p, const json& j) { p.seed.value = j.get<uint32_t>(); }, 0, kUint32Max},
    {"seed.size", Kind::kInteger, false, "side of the square or width of the band, cells",
     [](Preset& p, const json& j) { p.seed.size = j.get<int32_t>(); }, 1},
    {"seed.wave", Kind::kInteger, false,
     "the band's edge swings this many cells, one sine period down the grid",
     [](Preset& p, const json& j) { p.seed.wave = j.get<int32_t>(); }, 0},
    {"seed.u", Kind::kNumber, false, "U inside the square or band, percent of u.scale",
     [](Preset& p, const json& j) { p.seed.u = j.get<double>(); }},
    {"seed.v", Kind::kNumber, false, "V inside the square or band, percent of v.scale",
     [](Preset& p, const json& j) { p.seed.v = j.get<double>(); }},
    {"output.scale", Kind::kInteger, false, "enlargement of the picture (nearest neighbour)",
     [](Preset& p, const json& j) { p.scale = j.get<int32_t>(); }, 1, 64},
    {"output.frameEvery", Kind::kInteger, false, "a numbered frame every this many calls, 0: none",
     [](Preset& p, const json& j) { p.frame_every = j.get<int32_t>(); }, 0},
};
#undef SPECIES_FIELDS

const char* const kGroups[] = {"u", "v", "seed", "output"};

const Field* FindField(const std::string& path) {
    for (const Field& field : kFields) {
        if (path == field.path) return &field;
    }
    return nullptr;
}

bool IsGroup(const std::string& path) {
    for (const char* group : kGroups) {
        if (path == group) return true;
    }
    return false;
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) from
// one name to the other, ignoring case.
size_t EditDistance(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// "unknown field (see --fields)", with the nearest field when one is
// near enough to be a slip of the keyboard: at most two edits, and fewer
// than a third of the name.
std::string UnknownField(const std::string& path) {
    const Field* best = nullptr;
    size_t best_distance = 0;
    for (const Field& field : kFields) {
        const size_t distance = EditDistance(path, field.path);
        if (best == nullptr || distance < best_distance) {
            best = &field;
            best_distance = distance;
        }
    }
    std::string text = "unknown field (see --fields)";
    if (best != nullptr && best_distance <= 2 && best_distance * 3 < path.size()) {
        text += "; did you mean '" + std::string(best->path) + "'?";
    }
    return text;
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kNumber: return "a number";
        case Kind::kInteger: return "an integer";
        case Kind::kColor: return "a colour \"#rrggbb\"";
        case Kind::kText: return "a string";
        case Kind::kModel: return "\"planar\" or \"line\"";
        case Kind::kSeedMode: return "\"random\", \"noise\", \"square\", \"band\"";
    }
    return "?";
}

// The value as the user wrote it, shortened for a one-line message.  A
// container is named by its kind alone: writing out a huge or deeply
// nested one to show 40 characters of it would cost more than the run.
std::string Shown(const json& value) {
    if (value.is_structured()) return value.is_object() ? "an object" : "an array";
    std::string text = value.dump();
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

// The shortest text that reads back as the same double: 2147483647, not
// 2.14748e+09; 0.1, not 0.10000000000000001; a whole number below 10^15
// with all its digits, 100000 and not 1e+05.
std::string Number(double value) {
    char text[32];
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string IntegerText(const json& value) {
    return value.is_number_unsigned() ? std::to_string(value.get<uint64_t>())
                                      : std::to_string(value.get<int64_t>());
}

// "#rrggbb", exactly: seven characters, six hex digits (from_chars takes
// no sign, space or 0x into an unsigned).  The library's 0x00BBGGRR in
// *color.
bool ParseColor(const std::string& text, int32_t* color) {
    if (text.size() != 7 || text[0] != '#') return false;
    const char* end = text.data() + text.size();
    uint32_t rgb = 0;
    const auto result = std::from_chars(text.data() + 1, end, rgb, 16);
    if (result.ec != std::errc() || result.ptr != end) return false;
    *color = int32_t((rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
    return true;
}

// Checks a value against its field's kind and range.  On success *stored
// is the value to store; otherwise *fault says what is wrong.
bool Check(const Field& field, const json& value, json* stored, std::string* fault) {
    const std::string got = value.is_structured() ? Shown(value)
                                                  : std::string(value.type_name()) + " " + Shown(value);
    switch (field.kind) {
        case Kind::kNumber: {
            if (!value.is_number()) break;
            const double x = value.get<double>();
            if (field.bound == Bound::kAbove && !(x > field.limit)) {
                *fault = "must be greater than " + Number(field.limit) + ", got " + Number(x);
                return false;
            }
            if (field.bound == Bound::kMin && !(x >= field.limit)) {
                *fault = "must be " + Number(field.limit) + " or more, got " + Number(x);
                return false;
            }
            *stored = x;
            return true;
        }
        case Kind::kInteger: {
            // Integers as written: 12.0 and 1e2 are numbers, not integers.
            if (!value.is_number_integer()) break;
            const bool negative = !value.is_number_unsigned() && value.get<int64_t>() < 0;
            const bool below = negative ? value.get<int64_t>() < field.lo
                                        : field.lo > 0 && value.get<uint64_t>() < uint64_t(field.lo);
            const bool above = !negative && value.get<uint64_t>() > uint64_t(field.hi);
            if (below || above) {
                const bool int32 = negative ? value.get<int64_t>() >= kInt32Min
                                            : value.get<uint64_t>() <= uint64_t(kInt32Max);
                *fault = field.hi == kInt32Max && !int32
                             ? IntegerText(value) + " does not fit in a 32-bit integer"
                         : field.hi == kInt32Max
                             ? "must be at least " + std::to_string(field.lo) + ", got " +
                                   IntegerText(value)
                             : "must be " + std::to_string(field.lo) + " to " +
                                   std::to_string(field.hi) + ", got " + IntegerText(value);
                return false;
            }
            *stored = value;
            return true;
        }
        case Kind::kColor: {
            if (!value.is_string()) break;
            int32_t color = 0;
            if (!ParseColor(value.get<std::string>(), &color)) {
                *fault = "expected a colour \"#rrggbb\", got " + got;
                return false;
            }
            *stored = color;
            return true;
        }
        case Kind::kText:
            if (!value.is_string()) break;
            *stored = value;
            return true;
        case Kind::kModel:
        case Kind::kSeedMode: {
            if (!value.is_string()) break;
            const std::string text = value.get<std::string>();
            const bool known = field.kind == Kind::kModel
                                   ? (text == "planar" || text == "line")
                                   : (text == "random" || text == "noise" || text == "square" ||
                                      text == "band");
            if (!known) break;
            *stored = value;
            return true;
        }
    }
    *fault = std::string("expected ") + KindName(field.kind) + ", got " + got;
    return false;
}

std::string Stem(const std::string& path) {
    size_t start = path.find_last_of("/\\");
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = path.rfind('.');
    if (end == std::string::npos || end < start) end = path.size();
    return path.substr(start, end - start);
}

// The nlohmann messages start with an exception tag that means nothing
// to a user: "[json.exception.parse_error.101] parse error at ...".
std::string PlainJsonMessage(const std::string& what) {
    if (!what.empty() && what[0] == '[') {
        const size_t end = what.find("] ");
        if (end != std::string::npos) return what.substr(end + 2);
    }
    return what;
}

// The least of the limits in a memory report (the address space left,
// memory and swap, MemAvailable and SwapFree), for the message of a run
// that the rule refuses.
double LeastMemoryLimit(const patterna::MemoryReport& report) {
    double least = -1.0;
    const auto take = [&](uint64_t bytes) {
        if (least < 0.0 || double(bytes) < least) least = double(bytes);
    };
    if (report.has_address_space_left) take(report.address_space_left);
    if (report.has_ram_and_swap) take(report.ram_and_swap);
    uint64_t available = 0, swap_free = 0;
    if (report.meminfo != nullptr && patterna::MeminfoBytes(report.meminfo, "MemAvailable:", &available)) {
        patterna::MeminfoBytes(report.meminfo, "SwapFree:", &swap_free);
        take(available + swap_free);
    }
    return least;
}

std::string Gib(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
    return text;
}

// Watches the parse: refuses nesting deeper than kPresetMaxDepth before
// the tree gets deeper (the parser itself would go on), and records the
// first key given twice in one object, which the JSON reader would keep
// silently, so that a preset edited by hand could run with a value other
// than the one its author looked at.
class ParseWatch {
public:
    struct TooDeep {};

    // depth: the containers open around the event, the one it starts not
    // counted.
    bool operator()(int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                if (depth >= kPresetMaxDepth) throw TooDeep{};
                if (event == json::parse_event_t::object_start) {
                    keys_.emplace_back();
                    names_.emplace_back();
                }
                break;
            case json::parse_event_t::object_end:
                if (!keys_.empty()) keys_.pop_back();
                if (!names_.empty()) names_.pop_back();
                break;
            case json::parse_event_t::key: {
                if (keys_.empty()) break;
                const std::string key = parsed.get<std::string>();
                names_.back() = key;
                if (!keys_.back().insert(key).second && first_.empty()) {
                    // Two levels at most: the format has no deeper keys.
                    for (size_t i = 0; i < names_.size() && i < 2; ++i) {
                        first_ += (i == 0 ? "" : ".") + names_[i];
                    }
                }
                break;
            }
            default:
                break;
        }
        return true;
    }

    // The dotted path of the first key given twice, or "".
    const std::string& first() const { return first_; }

private:
    std::vector<std::set<std::string>> keys_;
    std::vector<std::string> names_;
    std::string first_;
};

// "line 3, column 5" of the byte at offset in text.
std::string Place(const std::string& text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The format's own words for the slips of hand-edited JSON that its strict
// rules refuse, where the parser stopped at offset; "" for any other fault.
std::string StrictJsonFault(const std::string& text, size_t offset) {
    if (offset >= text.size()) return "";
    const std::string rest = text.substr(offset, 9);
    const char c = text[offset];
    if (rest.rfind("//", 0) == 0 || rest.rfind("/*", 0) == 0) {
        return "a comment at " + Place(text, offset) + "; a preset is strict JSON, with no comments";
    }
    if (c == '}' || c == ']') {
        size_t before = offset;
        while (before > 0 && std::strchr(" \t\r\n", text[before - 1]) != nullptr) --before;
        if (before > 0 && text[before - 1] == ',') {
            return "a trailing comma at " + Place(text, before - 1) +
                   "; a preset is strict JSON, with no comma after the last item";
        }
    }
    if (c == '\'') {
        return "a single quote at " + Place(text, offset) +
               "; a preset is strict JSON: strings and keys in double quotes";
    }
    for (const char* word : {"NaN", "Infinity"}) {
        if (rest.rfind(word, 0) == 0) {
            return std::string(word) + " at " + Place(text, offset) +
                   "; a preset is strict JSON, with finite numbers only";
        }
    }
    return "";
}

// Parses JSON text under the limits of the format.  On failure returns
// false with the fault in *fault and the key at fault in *key ("" for the
// text as a whole).
bool ParseLimited(const std::string& text, json* document, std::string* key, std::string* fault) {
    // The parser stops at a NUL as at the end of the text, and would run
    // whatever document came before it.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        *key = "";
        *fault = "not valid JSON: a NUL byte at " + Place(text, nul);
        return false;
    }
    ParseWatch watch;
    try {
        *document = json::parse(
            text,
            [&watch](int depth, json::parse_event_t event, json& parsed) {
                return watch(depth, event, parsed);
            },
            true, /*ignore_comments=*/false);
    } catch (const ParseWatch::TooDeep&) {
        *key = "";
        *fault = "nested deeper than " + std::to_string(kPresetMaxDepth) + " levels";
        return false;
    } catch (const json::out_of_range&) {
        // The only one a parse throws: a number beyond the range of doubles
        // (the message would quote all of its digits).
        *key = "";
        *fault = "not valid JSON: a number beyond the range of doubles";
        return false;
    } catch (const json::parse_error& e) {
        *key = "";
        // e.byte counts from 1: the byte the parser could not take.
        const std::string strict = e.byte > 0 ? StrictJsonFault(text, e.byte - 1) : "";
        std::string message = strict.empty() ? PlainJsonMessage(e.what()) : strict;
        // The parser's message quotes what it last read, which may be long.
        if (message.size() > 160) message = message.substr(0, 157) + "...";
        *fault = "not valid JSON: " + message;
        return false;
    } catch (const json::exception& e) {
        // The message quotes what it last read, which may be long.
        std::string message = PlainJsonMessage(e.what());
        if (message.size() > 160) message = message.substr(0, 157) + "...";
        *key = "";
        *fault = "not valid JSON: " + message;
        return false;
    }
    if (!watch.first().empty()) {
        *key = watch.first();
        *fault = "given more than once (each key may appear once)";
        return false;
    }
    return true;
}

// The file's bytes, at most kPresetMaxBytes of them.
bool ReadLimited(const std::string& path, std::string* text, std::string* fault) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *fault = "cannot open the preset file";
        return false;
    }
    text->resize(kPresetMaxBytes + 1);
    in.read(&(*text)[0], std::streamsize(text->size()));
    text->resize(size_t(in.gcount()));
    if (in.bad()) {
        *fault = "cannot read the preset file";
        return false;
    }
    if (text->size() > kPresetMaxBytes) {
        *fault = "larger than " + std::to_string(kPresetMaxBytes) + " bytes";
        return false;
    }
    return true;
}

class Loader {
public:
    Loader(const std::string& path, Preset* preset) : path_(path), preset_(preset) {}

    // Where the value of a field came from: the file or an option.
    std::string Origin(const std::string& field) const {
        auto it = origins_.find(field);
        return it != origins_.end() ? it->second : path_;
    }

    bool Fail(const std::string& field, const std::string& fault, PresetError* error) const {
        error->key = field;
        error->message = Origin(field) + ": field '" + field + "': " + fault;
        return false;
    }

    bool Run(const std::vector<Override>& overrides, ModelBytesFunction model_bytes,
             PresetError* error) {
        json document;
        if (!Parse(&document, error)) return false;
        for (const Override& item : overrides) {
            if (!ApplyOverride(item, &document, error)) return false;
        }
        std::set<std::string> seen;
        if (!Walk(document, "", &seen, error)) return false;
        for (const Field& field : kFields) {
            if (field.required && seen.count(field.path) == 0) {
                return Fail(field.path, "missing (every preset sets it)", error);
            }
        }
        preset_->name = Stem(path_);
        return CheckTogether(model_bytes, error);
    }

private:
    bool Parse(json* document, PresetError* error) {
        std::string text, key, fault;
        if (!ReadLimited(path_, &text, &fault) || !ParseLimited(text, document, &key, &fault)) {
            error->key = key;
            error->message = path_ + ": " + (key.empty() ? "" : "field '" + key + "': ") + fault;
            return false;
        }
        if (!document->is_object()) {
            error->message = path_ + ": expected a JSON object at the top";
            return false;
        }
        return true;
    }

    // "u.diffusion=0.02": the value is read as JSON, and as a plain string
    // when it is not JSON, so that --set seed.mode=noise needs no quotes.
    bool ApplyOverride(const Override& item, json* document, PresetError* error) {
        // A long value is shortened, as values are in every message.
        const std::string origin =
            "--set " + (item.text.size() > 60 ? item.text.substr(0, 57) + "..." : item.text);
        const size_t equals = item.text.find('=');
        if (equals == std::string::npos || equals == 0) {
            error->message = origin + ": expected FIELD=VALUE";
            return false;
        }
        const std::string field = item.text.substr(0, equals);
        const std::string text = item.text.substr(equals + 1);
        if (FindField(field) == nullptr) {
            error->message = origin + ": field '" + field + "': " +
                             (IsGroup(field) ? "is a group; set its fields one by one"
                                             : UnknownField(field));
            return false;
        }
        json value;
        std::string key, fault;
        if (!ParseLimited(text, &value, &key, &fault)) {
            if (fault.rfind("not valid JSON", 0) != 0) {
                error->key = field;
                error->message = origin + ": field '" + field + "': " + fault;
                return false;
            }
            value = text;
        }
        json* target = document;
        size_t start = 0;
        for (;;) {
            const size_t dot = field.find('.', start);
            const std::string key = field.substr(start, dot - start);
            if (dot == std::string::npos) {
                (*target)[key] = value;
                break;
            }
            json& group = (*target)[key];
            if (!group.is_object()) group = json::object();
            target = &group;
            start = dot + 1;
        }
        origins_[field] = origin;
        return true;
    }

    bool Walk(const json& object, const std::string& prefix, std::set<std::string>* seen,
              PresetError* error) {
        for (const auto& item : object.items()) {
            const std::string path = prefix.empty() ? item.key() : prefix + "." + item.key();
            if (prefix.empty() && IsGroup(path)) {
                if (!item.value().is_object()) {
                    return Fail(path, "expected an object, got " +
                                          std::string(item.value().type_name()), error);
                }
                if (!Walk(item.value(), path, seen, error)) return false;
                continue;
            }
            // A dotted name at the top ("seed.mode") is no field: the
            // groups hold their fields.
            const bool dotted = prefix.empty() && path.find('.') != std::string::npos;
            const Field* field = dotted ? nullptr : FindField(path);
            if (field == nullptr) return Fail(path, UnknownField(path), error);
            json stored;
            std::string fault;
            if (!Check(*field, item.value(), &stored, &fault)) return Fail(path, fault, error);
            field->store(*preset_, stored);
            seen->insert(path);
        }
        return true;
    }

    // The rules between fields, in the order every reader of the format
    // checks them; then whether the run fits in memory.
    bool CheckTogether(ModelBytesFunction model_bytes, PresetError* error) const {
        const ModelParams& p = preset_->params;
        if (int64_t{p.width} * int64_t{p.height} > kInt32Max) {
            return Fail(p.width > p.height ? "width" : "height",
                        Number(p.width) + " x " + Number(p.height) +
                            " cells is too large (at most 2^31 - 1 cells)", error);
        }
        const char* names[2] = {"u", "v"};
        const SpeciesParams* species[2] = {&p.u, &p.v};
        for (int i = 0; i < 2; ++i) {
            // The library forms (seedMax - seedMin) * 32767 in 32-bit arithmetic.
            const int64_t span = int64_t{species[i]->seedMax} - int64_t{species[i]->seedMin};
            if (span > 65538 || span < -65538) {
                return Fail(std::string(names[i]) + ".seedMax",
                            "differs from seedMin by more than 65538", error);
            }
        }
        const SeedSettings& seed = preset_->seed;
        if (seed.mode == SeedMode::kSquare || seed.mode == SeedMode::kBand) {
            const int32_t room = preset_->model == ModelKind::kLine ? PATTERNA_LINE_CELLS
                                 : seed.mode == SeedMode::kBand     ? p.width
                                                                    : std::min(p.width, p.height);
            if (seed.size > room) {
                return Fail("seed.size", "must be 1 to " + Number(room) + ", got " +
                                             Number(seed.size), error);
            }
            const bool planar_band =
                seed.mode == SeedMode::kBand && preset_->model == ModelKind::kPlanar;
            const int32_t swing = planar_band ? p.width - seed.size : 0;
            if (seed.wave > swing) {
                return Fail("seed.wave",
                            (planar_band ? "must be 0 to width - seed.size = " + Number(swing)
                                         : std::string("must be 0 but for a band on the grid")) +
                                ", got " + Number(seed.wave),
                            error);
            }
        }
        return CheckSize(model_bytes, error);
    }

    // The grid must fit in memory, and its cell count in the library's
    // 32-bit indices.  The library tells what its model takes; the demo
    // adds its own buffers: the blow-up check's copies of the fields
    // (blow_up.h) and, for the grid, the picture and its enlargement.  The
    // whole is held to the library's own memory rule (core/memory_budget.cpp,
    // compiled into the demo too), so that the demo refuses no run the
    // library would take for the same bytes, and runs none it would refuse.
    bool CheckSize(ModelBytesFunction model_bytes, PresetError* error) const {
        const ModelParams& p = preset_->params;
        const double w = p.width, h = p.height, s = preset_->scale;
        const int64_t library = model_bytes(p.width, p.height);
        if (library < 0 || w * h > double(INT32_MAX)) {
            return Fail(p.width > p.height ? "width" : "height",
                        Number(p.width) + " x " + Number(p.height) +
                            " cells is too large (at most 2^31 - 1 cells)", error);
        }
        double bytes = double(library);
        if (preset_->model == ModelKind::kPlanar) {
            bytes += BlowUpWatchBytes(w * h) + 3.0 * w * h * s * s * 2;
        }
        char meminfo[8192];
        const patterna::MemoryReport report = patterna::ReadMemoryReport(meminfo, sizeof meminfo);
        if (bytes >= 18446744073709551616.0 || !patterna::CanBack(uint64_t(bytes), report)) {
            return Fail(p.width > p.height ? "width" : "height",
                        Number(p.width) + " x " + Number(p.height) + " cells need " +
                            Gib(bytes) + " of memory, more than the " +
                            Gib(LeastMemoryLimit(report)) + " available", error);
        }
        return true;
    }

    std::string path_;
    Preset* preset_;
    std::map<std::string, std::string> origins_;
};

}  // namespace

bool LoadPreset(const std::string& path, const std::vector<Override>& overrides,
                ModelBytesFunction model_bytes, Preset* preset, PresetError* error) {
    *preset = Preset{};
    Loader loader(path, preset);
    return loader.Run(overrides, model_bytes, error);
}

// A field's kind with its range: "an integer >= 1", "a number > 0".
std::string KindAndRange(const Field& field) {
    std::string text = KindName(field.kind);
    if (field.kind == Kind::kInteger) {
        if (field.hi != kInt32Max) {
            text += " " + std::to_string(field.lo) + " to " + std::to_string(field.hi);
        } else if (field.lo != kInt32Min) {
            text += " >= " + std::to_string(field.lo);
        } else {
            text += " (32-bit)";
        }
    } else if (field.bound != Bound::kNone) {
        text += (field.bound == Bound::kAbove ? " > " : " >= ") + Number(field.limit);
    }
    return text;
}

std::string DescribeFields() {
    std::ostringstream out;
    for (const Field& field : kFields) {
        char line[240];
        std::snprintf(line, sizeof line, "  %-18s %-34s %s%s\n", field.path,
                      KindAndRange(field).c_str(), field.meaning,
                      field.required ? "" : " (optional)");
        out << line;
    }
    return out.str();
}

std::string PresetDescription(const std::string& path) {
    std::string text, key, fault;
    json document;
    if (!ReadLimited(path, &text, &fault) || !ParseLimited(text, &document, &key, &fault)) {
        return "";
    }
    if (document.is_object() && document.contains("description") &&
        document["description"].is_string()) {
        return document["description"].get<std::string>();
    }
    return "";
}

std::vector<PresetFieldInfo> PresetFields() {
    std::vector<PresetFieldInfo> fields;
    for (const Field& field : kFields) {
        PresetFieldInfo info{field.path, "", field.required, field.lo, field.hi,
                             field.bound == Bound::kAbove, field.bound == Bound::kMin,
                             field.limit, {}};
        switch (field.kind) {
            case Kind::kNumber: info.kind = "number"; break;
            case Kind::kInteger: info.kind = "integer"; break;
            case Kind::kColor: info.kind = "colour"; break;
            case Kind::kText: info.kind = "string"; break;
            case Kind::kModel: info.kind = "enum"; info.words = {"planar", "line"}; break;
            case Kind::kSeedMode:
                info.kind = "enum";
                info.words = {"random", "noise", "square", "band"};
                break;
        }
        fields.push_back(info);
    }
    return fields;
}

}  // namespace demo
