// The fixture of the demo's tests: runs the built patterna-demo as a user
// would, in a fresh folder per test, and reads the pictures it writes.
#ifndef PATTERNA_DEMO_TEST_FIXTURE_H
#define PATTERNA_DEMO_TEST_FIXTURE_H

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

namespace demo_test {

namespace fs = std::filesystem;
using nlohmann::json;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    size_t Colours() const {
        std::set<uint32_t> seen;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) seen.insert(At(x, y));
        return seen.size();
    }
};

// Decodes a PNG file into RGB; fails the test if it cannot.
inline Picture ReadPng(const fs::path& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        return picture;
    }
    picture.width = int(image.width);
    picture.height = int(image.height);
    return picture;
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline json SmallPreset() {
    std::ifstream in(std::string(DEMO_FIXTURES) + "/small.json");
    return json::parse(in);
}

// The small preset on a uniform background with a seeding shape of u 90 %
// and v 10 %, after one call of one iteration.
inline json ShapeSeedPreset(const char* mode, int size) {
    json preset = SmallPreset();
    preset["u"]["seedMax"] = preset["u"]["seedMin"];
    preset["v"]["seedMax"] = preset["v"]["seedMin"];
    preset["seed"] = {{"mode", mode}, {"size", size}, {"u", 90}, {"v", 10}};
    preset["calls"] = 1;
    preset["steps"] = 1;
    return preset;
}

inline std::string Quote(const std::string& text) { return "'" + text + "'"; }

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/patterna-demo-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "run");
    }
    void TearDown() override { fs::remove_all(root_); }

    // The folder the demo runs in; its default output goes to run/out.
    fs::path RunDir() const { return root_ / "run"; }

    // Writes a preset outside the run folder and returns its path.
    std::string WritePresetText(const std::string& name, const std::string& text) const {
        const fs::path path = root_ / (name + ".json");
        std::ofstream(path) << text;
        return path.string();
    }
    std::string WritePreset(const std::string& name, const json& document) const {
        return WritePresetText(name, document.dump(2));
    }

    // Runs the demo with the shell words in args; shell_prefix runs before
    // it in the same shell (a ulimit, say).
    Result Run(const std::string& args, const std::string& shell_prefix = "") const {
        return RunProgram(Quote(DEMO_EXECUTABLE), args, shell_prefix);
    }

    // The same with another program, given as shell words.
    Result RunProgram(const std::string& program, const std::string& args,
                      const std::string& shell_prefix = "") const {
        const fs::path out = root_ / "stdout.txt", err = root_ / "stderr.txt";
        const std::string command = "cd " + Quote(RunDir().string()) + " && " + shell_prefix +
                                    " " + program + " " + args + " >" +
                                    Quote(out.string()) + " 2>" + Quote(err.string());
        const int raw = std::system(command.c_str());
        Result result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = ReadText(out);
        result.err = ReadText(err);
        return result;
    }

    // Every file and folder left in the run folder, relative to it (links
    // by their own names, not followed).
    std::set<std::string> Left() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(RunDir())) {
            names.insert(entry.path().lexically_relative(RunDir()).string());
        }
        return names;
    }

    fs::path root_;
};

inline const std::string kSmall = Quote(std::string(DEMO_FIXTURES) + "/small.json");
inline const std::string kLine = Quote(std::string(DEMO_PRESETS) + "/line.json");


}  // namespace demo_test

#endif
