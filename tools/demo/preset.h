// Presets: the settings of one demo run, read from a JSON file.
//
// A preset holds every ModelParams field by name, the kind of model to
// run, how to seed it, how many RD/RD1 calls to make and how to draw the
// result.  Any field can be replaced from the command line before the
// preset is checked, so a replaced value gets the same checks as one from
// the file.
#ifndef PATTERNA_DEMO_PRESET_H
#define PATTERNA_DEMO_PRESET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "patterna.h"

namespace demo {

enum class ModelKind { kPlanar, kLine };

// How the fields get their first values.
enum class SeedMode {
    kRandom,  // SetInit / SetInit1: the library's generator, seeded by the clock
    kNoise,   // the same after PatternaSeedRandom(value): repeatable
    kSquare,  // a centred block (a run of cells on the line) on that noise
    kBand,    // a band along the left edge (the first cells of the line) on it
};

struct SeedSettings {
    SeedMode mode = SeedMode::kRandom;
    uint32_t value = 1;  // generator seed of kNoise and the shapes
    // The shapes lie on the noise of kNoise: uniform when seedMin equals
    // seedMax, zero when both are 0.
    int32_t size = 8;    // side of the block, or width of the band, in cells
    // The planar band's right edge swings by this many cells, one period
    // of a sine from the top row to the bottom one, so that the front it
    // sends out is curved and the stripes behind it bend and break.
    int32_t wave = 0;
    double u = 100.0;    // U and V inside the shape, percent of scale
    double v = 100.0;
};

struct Preset {
    std::string name;         // file name without folder and extension
    std::string description;  // one line for --list
    ModelKind model = ModelKind::kPlanar;
    ModelParams params{};
    int32_t calls = 1;        // number of RD or RD1 calls
    SeedSettings seed;
    int32_t scale = 1;        // enlargement of the picture, nearest neighbour
    int32_t frame_every = 0;  // a numbered picture every this many calls; 0: none
};

// A command-line replacement of one field: "u.diffusion=0.02".
struct Override {
    std::string text;
};

// A bad preset: one line naming the file (or option), the field and the fault.
// key is the dotted key at fault ("u.color"), or "" when the document as a
// whole is (unreadable, not JSON, too large, too deep).
struct PresetError {
    std::string message;
    std::string key;
};

// Larger preset files and deeper nesting are refused before anything is
// built from them; a preset is about 1 KB and two levels deep.
constexpr size_t kPresetMaxBytes = size_t{1} << 20;
constexpr int kPresetMaxDepth = 32;

// One key of the format as this reader checks it: kind ("number",
// "integer", "colour", "string", "enum"), whether a preset must give it,
// and its range: integers lo..hi; numbers above (exclusive) or min
// (inclusive) when has_above / has_min.
struct PresetFieldInfo {
    std::string path;
    std::string kind;
    bool required;
    int64_t lo, hi;
    bool has_above, has_min;
    double bound;
    std::vector<std::string> words;
};
std::vector<PresetFieldInfo> PresetFields();

// Reads the preset file, applies the overrides in order and checks the
// result.  Returns false with the reason in *error.  Whether dt is stable
// for the rates is not checked here: that is the library's linear
// theory's question, which the demo asks itself (theory.h).  model_bytes
// is the library's PatternaModelBytes, for the memory check.
using ModelBytesFunction = decltype(&::PatternaModelBytes);
bool LoadPreset(const std::string& path, const std::vector<Override>& overrides,
                ModelBytesFunction model_bytes, Preset* preset, PresetError* error);

// One line per preset field: name, type and meaning (for --fields).
std::string DescribeFields();

// The description of a preset file, or an empty string if it has none or
// cannot be read (for --list).
std::string PresetDescription(const std::string& path);

}  // namespace demo

#endif
