// patterna-demo: runs a preset through the library and writes the result
// as a picture.  It is also the reference for how a host drives the
// library: load it and check its version, Initialize, seed (reseed the
// generator, SetInit, write the fields for a shape), RD (or RD1) as often
// as wanted, SetView (or SetLength), read the planes (or bars), read the
// fields back to see that they are still finite, Delete.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "animation.h"
#include "blow_up.h"
#include "image.h"
#include "library_loader.h"
#include "option_checks.h"
#include "output_file.h"
#include "preset.h"
#include "progress.h"
#include "seeding.h"
#include "theory.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultPreset = "spots";
constexpr int kExitFailure = 1;   // the run itself failed: library, memory, disk
constexpr int kExitBadInput = 2;  // the preset or an option is wrong
constexpr int kExitBlewUp = 3;    // the fields blew up (blow_up.h): the picture shows what is left

// The animation: about this many frames when --frames does not say how
// often, each shown this long, the last one held a little.
constexpr int kAnimationFrames = 50;
constexpr int kAnimationFrameMs = 80;
constexpr int kAnimationHoldMs = 1500;

// Settings as the command line leaves them. A calls or scale of 0 means not given, since the
// options accept only 1 and up; frames and seed use -1 for that, because 0 is a real value for
// both.
struct Options {
    std::string preset = kDefaultPreset;
    std::string output;
    std::string animation;
    std::string out_dir = "out";
    std::vector<std::string> sets;
    int calls = 0;
    int scale = 0;
    int frames = -1;
    int64_t seed = -1;
    int threads = 0;
    std::string library = PATTERNA_DEFAULT_LIBRARY;
    std::string presets_dir = PATTERNA_PRESETS_DIR;
    bool strict = false;
    bool explain = false;
    bool quiet = false;
    bool list = false;
    bool fields = false;
    bool version = false;
};

void Error(const std::string& message) {
    // The message is an argument and not the format, so a percent sign in a path prints as it is.
    std::fprintf(stderr, "patterna-demo: error: %s\n", message.c_str());
}

// A preset is named by its file (relative to the current folder) or,
// as a bare name, by its name in the presets folder.
bool IsBareName(const fs::path& given) { return !given.has_parent_path(); }

fs::path NamedPreset(const Options& options, const fs::path& given) {
    fs::path named = fs::path(options.presets_dir) / given;
    if (!named.has_extension()) named += ".json";
    return named;
}

std::string FindPreset(const Options& options) {
    const fs::path given(options.preset);
    std::error_code ignored;
    if (fs::is_regular_file(given, ignored)) return given.string();
    if (IsBareName(given)) {
        const fs::path named = NamedPreset(options, given);
        if (fs::is_regular_file(named, ignored)) return named.string();
    }
    return "";
}

std::string NoSuchPreset(const Options& options) {
    const fs::path given(options.preset);
    if (!IsBareName(given)) return options.preset + ": no such preset file";
    return options.preset + ": no such preset file here, nor a preset of that name (" +
           NamedPreset(options, given).string() + "); --list shows the presets";
}

void ListPresets(const Options& options) {
    std::vector<fs::path> files;
    std::error_code ignored;
    // A folder that cannot be opened gives an empty range here, so the list is then empty and no
    // exception is thrown.
    for (const auto& entry : fs::directory_iterator(options.presets_dir, ignored)) {
        // preset.schema.json describes the format; it is not a preset.
        const std::string name = entry.path().filename().string();
        // 12 is the length of ".schema.json", and the size test keeps the subtraction from
        // wrapping on shorter names. The extension alone does not tell the two apart, as it is
        // ".json" for "preset.schema.json" as well.
        const bool schema = name.size() > 12 && name.compare(name.size() - 12, 12, ".schema.json") == 0;
        if (entry.path().extension() == ".json" && !schema) files.push_back(entry.path());
    }
    // Directory iteration comes in no fixed order, so the list is sorted to read the same each
    // time.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::printf("  %-12s %s\n", file.stem().string().c_str(),
                    demo::PresetDescription(file.string()).c_str());
    }
}

// The current state as a picture: the colour view or the bar chart.
demo::Image Render(const demo::PatternaApi& api, const demo::Preset& preset) {
    const ModelParams& p = preset.params;
    demo::Image image;
    if (preset.model == demo::ModelKind::kPlanar) {
        // The planes are read only after SetView, and the bars below only after SetLength, so that
        // they show the present state. Either way the data is copied into the image, which no
        // longer depends on the library's buffers.
        api.SetView(p);
        image = demo::ImageFromPlanes(api.GetViewR(), api.GetViewG(), api.GetViewB(), p.width,
                                      p.height);
    } else {
        api.SetLength(p);
        image = demo::BarChart(api.GetLengthU(), api.GetLengthV(), PATTERNA_LINE_CELLS,
                               PATTERNA_BAR_MAX, p.u.color, p.v.color);
    }
    return demo::Enlarge(image, preset.scale);
}

// "out/spots.png" with number 7 gives "out/spots-0007.png". Four digits are a minimum, so 12345
// gives "-12345.png"; the extension of the output is replaced by .png whatever it was.
std::string FramePath(const std::string& output, int64_t number) {
    fs::path path(output);
    char suffix[32];
    // The longest 64-bit number with its sign, the dash and ".png" takes 25 characters and the
    // terminator, which fits the 32.
    std::snprintf(suffix, sizeof suffix, "-%04lld.png", static_cast<long long>(number));
    return (path.parent_path() / path.stem()).string() + suffix;
}

// A picture that reached the disk, with its size after enlargement.
struct Written {
    std::string path;
    int width, height;
};

// Every file the run will write, checked before it starts so that a
// long run does not end in a refusal.
bool CheckOutputs(const std::string& output, const demo::Preset& preset, const Options& options) {
    std::vector<std::string> paths{output};
    if (!options.animation.empty()) paths.push_back(options.animation);
    if (preset.frame_every > 0) {
        // Has to match the numbering in Simulate. With 100 calls and a frame every 30, 100 / 30 =
        // 3, so frames 0 to 3 are checked, for calls 0, 30, 60 and 90.
        for (int32_t n = 0; n <= preset.calls / preset.frame_every; ++n) {
            paths.push_back(FramePath(output, n));
        }
    }
    for (const std::string& path : paths) {
        std::string target, error;
        // Only the verdict matters here; the resolved target is dropped. The first refusal ends
        // the check.
        if (!demo::ResolveOutput(path, &target, &error)) {
            Error(error);
            return false;
        }
    }
    return true;
}

int ShowVersion(const Options& options) {
    // Printed before the library is opened, so the demo's own version appears even when loading
    // fails.
    std::printf("patterna-demo %s\n", PATTERNA_VERSION_STRING);
    demo::LoadedLibrary library;
    std::string error;
    if (!library.Open(options.library, &error)) {
        Error(error + " (--library sets the path)");
        return kExitFailure;
    }
    std::printf("library %s (%s)\n", demo::VersionText(library.api().PatternaVersion()).c_str(),
                options.library.c_str());
    return 0;
}

// What the steps of a run return when the run goes on.
constexpr int kGoOn = -1;

// The options that change the preset's settings, as overrides.
std::vector<demo::Override> Overrides(const Options& options) {
    std::vector<demo::Override> overrides;
    for (const std::string& text : options.sets) overrides.push_back({text});
    if (options.calls > 0) overrides.push_back({"calls=" + std::to_string(options.calls)});
    if (options.scale > 0) overrides.push_back({"output.scale=" + std::to_string(options.scale)});
    if (options.frames >= 0) {
        overrides.push_back({"output.frameEvery=" + std::to_string(options.frames)});
    }
    if (options.seed >= 0) overrides.push_back({"seed.value=" + std::to_string(options.seed)});
    return overrides;
}

// Reads the preset, with the options applied.  The library's memory
// check tells whether the grid fits.
int LoadSettings(const Options& options, const demo::PatternaApi& api,
                 const std::string& preset_path, demo::Preset* preset) {
    demo::PresetError preset_error;
    if (!demo::LoadPreset(preset_path, Overrides(options), api.PatternaModelBytes, preset,
                          &preset_error)) {
        Error(preset_error.message);
        return kExitBadInput;
    }
    // A chosen seed (seed.value above) makes the clock-seeded noise
    // repeatable too.
    if (options.seed >= 0 && preset->seed.mode == demo::SeedMode::kRandom) {
        preset->seed.mode = demo::SeedMode::kNoise;
    }
    return kGoOn;
}

// The library runs any dt; whether the time step keeps the modes that
// the equations damp from growing is the linear theory's exact bound.
// --explain prints the theory and ends the run (0), --strict refuses a dt
// beyond the bound, and otherwise it is a warning.
int CheckStability(const Options& options, const std::string& preset_path,
                   const demo::Preset& preset, const demo::Theory& theory) {
    if (!theory.skipped.empty()) {
        // Too large a grid to analyse: nothing to explain or check.
        if (options.explain || options.strict) {
            Error("the linear analysis is not run: " + theory.skipped +
                  (options.explain ? "" : ", so --strict cannot check dt"));
            return options.explain ? kExitFailure : kExitBadInput;
        }
        std::fprintf(stderr, "patterna-demo: note: %s; dt is not checked\n", theory.skipped.c_str());
        return kGoOn;
    }
    if (options.explain) {
        if (!theory.analysed) {
            Error(theory.available ? "the library's linear analysis refuses these settings"
                                   : options.library + " has no linear analysis (a library "
                                     "from before it); --explain needs one");
            return kExitFailure;
        }
        std::printf("%s", demo::Explanation(preset, theory).c_str());
        return 0;
    }
    if (!theory.available) {
        if (options.strict) {
            Error(options.library + " has no linear analysis (a library from before it), so "
                  "--strict cannot check dt");
            return kExitBadInput;
        }
        std::fprintf(stderr, "patterna-demo: note: %s has no linear analysis; dt is not checked\n",
                     options.library.c_str());
    }
    const std::string fault = demo::StabilityFault(preset, theory);
    if (!fault.empty()) {
        const std::string message = demo::DtOrigin(preset_path, options.sets) + ": field 'dt': " + fault;
        if (options.strict) {
            Error(message);
            return kExitBadInput;
        }
        std::fprintf(stderr, "patterna-demo: warning: %s (--strict refuses it)\n", message.c_str());
    }
    return kGoOn;
}

// The picture's path, every output checked and its folders made before
// the run starts.
int PrepareOutputs(const Options& options, const demo::Preset& preset, std::string* output) {
    *output = !options.output.empty() ? options.output
                                      : (fs::path(options.out_dir) / (preset.name + ".png")).string();
    // The check comes before the folders are made, so a refused path leaves no new folder behind.
    if (!CheckOutputs(*output, preset, options)) return kExitBadInput;
    // Numbered frames lie beside the main picture and need no folder of their own. Without an
    // animation the second path is empty, its parent is empty too, and the loop passes over it.
    for (const std::string& file : {*output, options.animation}) {
        const fs::path folder = fs::path(file).parent_path();
        std::error_code dir_error;
        if (!folder.empty()) fs::create_directories(folder, dir_error);
        // A folder that exists already is not an error for create_directories, so this is a real
        // failure.
        if (dir_error) {
            Error(folder.string() + ": cannot create the folder: " + dir_error.message());
            return kExitFailure;
        }
    }
    return kGoOn;
}

// What the simulation leaves for the summary.
struct Outcome {
    double compute_seconds = 0;  // in the library, pictures excluded
    int32_t calls = 0;           // the calls made: fewer when the run blew up
    std::vector<Written> written;
    int animation_frames = 0;
    demo::BlowUp blow_up;
    int32_t shown_call = 0;      // the call whose state the picture shows
};

// Initialize, seed, the calls with their pictures and the blow-up check
// after each, the last picture, Delete, and the animation.  A run that
// blows up stops there; its picture is the last state within the rule,
// marked.
int Simulate(const Options& options, const demo::PatternaApi& api, const demo::Preset& preset,
             const std::string& output, Outcome* outcome) {
    const ModelParams& p = preset.params;
    const bool planar = preset.model == demo::ModelKind::kPlanar;
    if (api.PatternaSetThreads != nullptr) api.PatternaSetThreads(options.threads);
    api.Initialize(p);
    if (api.GetViewR() == nullptr) {
        Error("the library could not allocate a " + std::to_string(p.width) + " x " +
              std::to_string(p.height) + " grid");
        return kExitFailure;
    }
    demo::Seed(api, preset);
    demo::BlowUpWatch watch(api, preset);

    // Numbered pictures every frame_every calls; animation frames as
    // often, or about kAnimationFrames of them, and always the last state.
    const int32_t frame_every = preset.frame_every;
    const bool animate = !options.animation.empty();
    const int32_t animation_every =
        !animate ? 0
        : frame_every > 0 ? frame_every
                          : std::max<int32_t>(1, (preset.calls + kAnimationFrames - 1) /
                                                     kAnimationFrames);
    demo::Animation animation(kAnimationFrameMs, kAnimationHoldMs);
    std::vector<Written>& written = outcome->written;
    auto snapshot = [&](int32_t call) {
        const bool numbered = frame_every > 0 && call % frame_every == 0;
        const bool animated =
            animate && (call % animation_every == 0 || call == preset.calls);
        if (!numbered && !animated) return true;
        const demo::Image image = Render(api, preset);
        std::string error;
        if (numbered) {
            const std::string path = FramePath(output, call / frame_every);
            if (!demo::WritePng(image, path, &error)) {
                Error(error);
                return false;
            }
            written.push_back({path, image.width, image.height});
        }
        if (animated && !animation.Add(image, &error)) {
            Error(options.animation + ": " + error);
            return false;
        }
        return true;
    };

    const double cells = planar ? double(p.width) * p.height : double(PATTERNA_LINE_CELLS);
    const double cells_per_call = 2.0 * p.steps * cells;
    bool blown = watch.Check(0);
    bool ok = blown || snapshot(0);
    demo::Progress progress(preset.calls, cells_per_call, !options.quiet);
    double compute_seconds = 0;
    int32_t calls = 0;
    while (ok && !blown && calls < preset.calls) {
        ++calls;
        if (planar) api.RD(p); else api.RD1(p);
        progress.Update(calls);
        const double before = progress.Elapsed();
        blown = watch.Check(calls);
        if (!blown) ok = snapshot(calls);
        compute_seconds -= progress.Elapsed() - before;
    }
    compute_seconds += progress.Elapsed();
    progress.Finish();
    outcome->compute_seconds = compute_seconds;
    outcome->calls = calls;
    outcome->blow_up = watch.result();
    outcome->shown_call = calls;
    if (ok) {
        // A blown-up state draws as overflowed colours: show the last one
        // within the rule instead (the seeded state has none before it),
        // framed so that it is not taken for the end of a good run.
        if (blown && watch.RestoreLastGood()) outcome->shown_call = watch.last_good_call();
        demo::Image image = Render(api, preset);
        if (blown) demo::MarkBlownUp(&image);
        std::string error;
        ok = demo::WritePng(image, output, &error);
        if (ok) written.push_back({output, image.width, image.height}); else Error(error);
        if (ok && blown && animate && !animation.Add(image, &error)) {
            Error(options.animation + ": " + error);
            ok = false;
        }
    }
    api.Delete();
    if (ok && animate) {
        std::string error;
        ok = animation.Write(options.animation, &error);
        if (!ok) Error(error);
        outcome->animation_frames = animation.frames();
    }
    return ok ? kGoOn : kExitFailure;
}

// What blew up, when, and what the picture shows instead.
std::string BlowUpText(const demo::Preset& preset, const Outcome& outcome) {
    const demo::BlowUp& blow_up = outcome.blow_up;
    char bound[64];
    std::snprintf(bound, sizeof bound, "%.6g", demo::BlowUpBound(preset.params));
    const std::string when = blow_up.call == 0 ? "in the seeded state"
                                               : "at call " + std::to_string(blow_up.call) +
                                                     " of " + std::to_string(preset.calls);
    const bool finite = std::isfinite(blow_up.value);
    const std::string shown =
        outcome.shown_call == blow_up.call ? "the picture shows that state"
        : outcome.shown_call == 0
            ? "the picture shows the seeded state, the last one within bounds"
            : "the picture shows the state after call " + std::to_string(outcome.shown_call) +
                  ", the last one within bounds";
    return "blew up " + when + ": " + demo::DescribeBlowUp(blow_up, preset) +
           (finite ? std::string(", beyond 1000 x the largest level of the settings (") + bound + ")"
                   : std::string()) +
           "; " + shown + ", framed in red and white";
}

// The closing lines: speed, files written, the theory's prediction.
void PrintSummary(const Options& options, const demo::Preset& preset, const demo::Theory& theory,
                  Outcome outcome) {
    const ModelParams& p = preset.params;
    const bool planar = preset.model == demo::ModelKind::kPlanar;
    const double cells = planar ? double(p.width) * p.height : double(PATTERNA_LINE_CELLS);
    const double euler_steps = 2.0 * p.steps * outcome.calls;
    const double compute_seconds = outcome.compute_seconds;
    std::vector<Written>& written = outcome.written;
    const std::string grid = planar ? "planar " + std::to_string(p.width) + "x" +
                                          std::to_string(p.height) + " grid"
                                    : "line of " + std::to_string(PATTERNA_LINE_CELLS) + " cells";
    std::printf("%s: %s, %.0f Euler steps (%d call%s x %d step%s x 2) in %.2f s, "
                "%.3g cell updates/s\n",
                preset.name.c_str(), grid.c_str(), euler_steps, outcome.calls,
                outcome.calls == 1 ? "" : "s", p.steps, p.steps == 1 ? "" : "s",
                compute_seconds, compute_seconds > 0 ? euler_steps * cells / compute_seconds : 0.0);
    if (written.size() > 3) {
        std::printf("  wrote %zu frames %s .. %s\n", written.size() - 1, written.front().path.c_str(),
                    written[written.size() - 2].path.c_str());
        written.erase(written.begin(), written.end() - 1);
    }
    std::printf("  %s\n", demo::Prediction(theory).c_str());
    if (outcome.blow_up.blown) {
        std::printf("  %s\n", BlowUpText(preset, outcome).c_str());
    }
    for (const Written& file : written) {
        std::printf("  wrote %s (%dx%d)\n", file.path.c_str(), file.width, file.height);
    }
    if (!options.animation.empty()) {
        std::printf("  wrote %s (%d frames)\n", options.animation.c_str(), outcome.animation_frames);
    }
}

// The error of a run that blew up, after its pictures were written.
void ReportBlowUp(const demo::Preset& preset, const Outcome& outcome) {
    Error("the run " + BlowUpText(preset, outcome) +
          "; --explain shows the linear theory, and --strict refuses a dt beyond its bound");
}

int Run(const Options& options) {
    const std::string preset_path = FindPreset(options);
    if (preset_path.empty()) {
        Error(NoSuchPreset(options));
        return kExitBadInput;
    }
    // The library first: the preset's memory check asks it how much a
    // grid takes.
    demo::LoadedLibrary library;
    std::string load_error;
    if (!library.Open(options.library, &load_error)) {
        Error(load_error + " (--library sets the path)");
        return kExitFailure;
    }
    const demo::PatternaApi& api = library.api();

    demo::Preset preset;
    int status = LoadSettings(options, api, preset_path, &preset);
    if (status != kGoOn) return status;
    const demo::Theory theory = demo::Analyse(api, preset);
    status = CheckStability(options, preset_path, preset, theory);
    if (status != kGoOn) return status;
    std::string output;
    status = PrepareOutputs(options, preset, &output);
    if (status != kGoOn) return status;
    Outcome outcome;
    status = Simulate(options, api, preset, output, &outcome);
    if (status != kGoOn) return status;
    const bool blown = outcome.blow_up.blown;
    if (!options.quiet) PrintSummary(options, preset, theory, outcome);
    if (blown) {
        ReportBlowUp(preset, outcome);
        return kExitBlewUp;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{
        "patterna-demo: runs a preset of the reaction-diffusion model through the patterna\n"
        "library and writes the result as a PNG picture (the planar model) or bar chart (the\n"
        "line model).  Presets are JSON files holding every model setting by name."};
    app.add_option("preset", options.preset,
                   "preset file, or the name of one in the presets folder (see --list)")
        ->default_str(kDefaultPreset);
    app.add_option("-o,--output", options.output,
                   "picture to write (default: OUT_DIR/<preset>.png); numbered frames go "
                   "beside it, <name>-0000.png (the seed state), <name>-0001.png ...")
        ->check(demo::NotOptionLike());
    app.add_option("-d,--out-dir", options.out_dir, "folder of the default picture, made if missing")
        ->capture_default_str()
        ->check(demo::NotOptionLike());
    app.add_option("-s,--set", options.sets,
                   "replace a preset field, e.g. --set u.diffusion=0.02 or --set seed.mode=noise; "
                   "repeatable; --fields lists the fields")
        ->type_name("FIELD=VALUE");
    app.add_option("-n,--calls", options.calls, "number of RD/RD1 calls (same as --set calls=N)")
        ->check(demo::WholeNumber(1, INT32_MAX));
    app.add_option("--scale", options.scale,
                   "enlarge the picture N times without smoothing (--set output.scale=N)")
        ->check(demo::WholeNumber(1, 64));
    app.add_option("-f,--frames", options.frames,
                   "how often to also write a numbered picture: every K calls, and the seed "
                   "state first, so 1 + calls / K of them (K = 10 on 250 calls: 26); 0: none "
                   "(--set output.frameEvery=K)")
        ->type_name("K")
        ->check(demo::WholeNumber(0, INT32_MAX));
    app.add_option("-a,--animation", options.animation,
                   "also write the run as a looping lossless animated WebP file, a frame every "
                   "K calls of --frames K, or about 50 frames without it")
        ->type_name("FILE")
        ->check(demo::NotOptionLike());
    app.add_option("--seed", options.seed,
                   "repeatable noise from this seed (--set seed.value=N); also turns the "
                   "clock-seeded \"random\" mode into it")
        ->check(demo::WholeNumber(0, UINT32_MAX));
    app.add_option("--threads", options.threads,
                   "threads the library may use; 0: one per core (the same picture either way)")
        ->capture_default_str()
        ->check(demo::WholeNumber(0, 64));
    app.add_option("--library", options.library, "the patterna shared library to load")
        ->capture_default_str();
    app.add_option("--presets-dir", options.presets_dir, "folder of the named presets")
        ->capture_default_str();
    app.add_flag("--strict", options.strict,
                 "refuse a dt beyond the exact explicit-Euler bound of the linear theory for "
                 "these rates and this grid (otherwise a warning: the library itself accepts "
                 "any dt)");
    app.add_flag("--explain", options.explain,
                 "print the linear theory of the settings (steady state, Jacobian, predicted "
                 "pattern and wavelength, dt bound, growing band) and exit without running");
    app.add_flag("-q,--quiet", options.quiet, "no progress bar and no summary");
    app.add_flag("--list", options.list, "list the presets and exit");
    app.add_flag("--fields", options.fields, "list the preset fields and exit");
    app.add_flag("--version", options.version,
                 "show the demo's version and that of the library it loads, and exit");
    app.footer(
        "Output files are written whole and renamed into place.  An existing regular file is\n"
        "replaced; a symbolic link is followed and the file it points to replaced; a folder,\n"
        "FIFO, socket or device is refused.  A file name starting with '-' is given as ./-name.\n"
        "Exit status: 0 done, 1 the run failed (library, memory, disk), 2 bad preset or option,\n"
        "3 the run blew up: a value is infinite, NaN or beyond 1000 x the largest of 1, the\n"
        "scales, the limits and limit/decay; the run stops at that call, and the picture shows\n"
        "the last state within the rule, framed in red and white.\n"
        "File names are taken from the current folder; a bare preset name from the presets\n"
        "folder.\n"
        "The progress bar appears only when standard error is a terminal.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help ends here too, with status 0; a bad option is bad input.
        if (e.get_exit_code() == 0) return app.exit(e);
        Error(std::string(e.what()) + " (--help lists the options)");
        return kExitBadInput;
    }

    if (options.list) {
        ListPresets(options);
        return 0;
    }
    if (options.version) return ShowVersion(options);
    if (options.fields) {
        std::printf("Preset fields (JSON; groups u, v, seed and output are objects):\n%s",
                    demo::DescribeFields().c_str());
        return 0;
    }
    return Run(options);
}
