// The animation file: it decodes as an animated WebP of the picture's
// size, one frame per snapshot, and the frames are the pictures exactly
// (the encoding is lossless).
#include <webp/demux.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_fixture.h"

namespace demo_test {
namespace {

struct Animation {
    int width = 0;
    int height = 0;
    int loop_count = -1;
    std::vector<std::vector<uint8_t>> frames;  // RGB
    std::vector<int> timestamps;               // end of each frame, ms
};

Animation ReadWebP(const fs::path& path) {
    Animation animation;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        ADD_FAILURE() << "WebP library and header differ";
        return animation;
    }
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) {
        ADD_FAILURE() << path << ": not an animated WebP file";
        return animation;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    animation.width = int(info.canvas_width);
    animation.height = int(info.canvas_height);
    animation.loop_count = int(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* rgba = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
            ADD_FAILURE() << path << ": a frame does not decode";
            break;
        }
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < size_t(animation.width) * animation.height; ++i) {
            rgb.insert(rgb.end(), rgba + i * 4, rgba + i * 4 + 3);
        }
        animation.frames.push_back(rgb);
        animation.timestamps.push_back(timestamp);
    }
    WebPAnimDecoderDelete(decoder);
    return animation;
}

// With --frames 5, the frames of the animation are the numbered pictures.
TEST_F(DemoTest, AnimationFramesAreTheNumberedPictures) {
    const Result result = Run(kSmall + " --frames 5 --scale 2 --animation anim/run.webp");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("anim/run.webp (3 frames)"), std::string::npos) << result.out;
    const Animation animation = ReadWebP(RunDir() / "anim/run.webp");
    EXPECT_EQ(animation.width, 80);
    EXPECT_EQ(animation.height, 48);
    EXPECT_EQ(animation.loop_count, 0) << "loops for ever";
    ASSERT_EQ(animation.frames.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        const Picture picture =
            ReadPng(RunDir() / ("out/small-000" + std::to_string(n) + ".png"));
        EXPECT_EQ(animation.frames[size_t(n)], picture.rgb) << "frame " << n;
    }
    EXPECT_EQ(animation.frames.back(), ReadPng(RunDir() / "out/small.png").rgb);
    // Shown one after the other, the last one held longer.
    EXPECT_LT(animation.timestamps[0], animation.timestamps[1]);
    EXPECT_GT(animation.timestamps[2] - animation.timestamps[1],
              animation.timestamps[1] - animation.timestamps[0]);
}

// Without --frames: a frame per call here (10 calls, fewer than the
// animation's usual number of frames), the seed state first, and no
// numbered pictures.
TEST_F(DemoTest, AnimationWithoutNumberedFrames) {
    ASSERT_EQ(Run(kSmall + " -o a.png --animation a.webp").status, 0);
    const Animation animation = ReadWebP(RunDir() / "a.webp");
    EXPECT_EQ(animation.frames.size(), 11u);
    EXPECT_EQ(animation.frames.back(), ReadPng(RunDir() / "a.png").rgb);
    EXPECT_EQ(Left(), (std::set<std::string>{"a.png", "a.webp"}));
}

// 13 calls at a frame every 4 calls: the animation ends with the last
// state all the same.
TEST_F(DemoTest, AnimationEndsWithTheLastState) {
    const Result result = Run(kSmall + " --calls 13 --set steps=2 -o b.png --animation b.webp "
                                       "--set output.frameEvery=4");
    ASSERT_EQ(result.status, 0) << result.err;
    const Animation animation = ReadWebP(RunDir() / "b.webp");
    ASSERT_EQ(animation.frames.size(), 5u) << "calls 0, 4, 8, 12 and 13";
    EXPECT_EQ(animation.frames.back(), ReadPng(RunDir() / "b.png").rgb);
    EXPECT_EQ(Left(), (std::set<std::string>{"b.png", "b.webp", "b-0000.png", "b-0001.png",
                                             "b-0002.png", "b-0003.png"}));
}

}  // namespace
}  // namespace demo_test
