/*
 * Compresses pictures one at a time into a lossless animated WebP and writes the result as one
 * file. The first Add creates the encoder and fixes the size that later frames are held to. The
 * count of accepted frames is the clock: it gives each frame its start time and, in Write, the end
 * of the last one. Write therefore comes after the last Add and needs at least one.
 */
#include "animation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <webp/encode.h>
#include <webp/mux.h>

#include "output_file.h"

namespace demo {
namespace {

// Lossless effort 0..9.  On the 128 x 128 rings preset (51 frames) 1
// gives 1.0 MB, 6 gives 0.45 MB in about half a second more, 9 gives
// 0.41 MB in over half a minute.
constexpr int kLosslessEffort = 6;

}  // namespace

Animation::Animation(int frame_ms, int hold_ms) : frame_ms_(frame_ms), hold_ms_(hold_ms) {}

Animation::~Animation() {
    if (encoder_ != nullptr) WebPAnimEncoderDelete(encoder_);
}

bool Animation::Add(const Image& image, std::string* error) {
    if (encoder_ == nullptr) {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options)) {
            *error = "the WebP library does not match its header";
            return false;
        }
        options.anim_params.loop_count = 0;  // for ever
        encoder_ = WebPAnimEncoderNew(image.width, image.height, &options);
        if (encoder_ == nullptr) {
            *error = "cannot start a " + std::to_string(image.width) + "x" +
                     std::to_string(image.height) + " animation (out of memory?)";
            return false;
        }
        width_ = image.width;
        height_ = image.height;
    }
    if (image.width != width_ || image.height != height_) {
        *error = "an animation frame has another size than the first";
        return false;
    }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, kLosslessEffort) ||
        !WebPPictureInit(&picture)) {
        *error = "the WebP library does not match its header";
        return false;
    }
    picture.use_argb = 1;
    picture.width = image.width;
    picture.height = image.height;
    bool ok = WebPPictureImportRGB(&picture, image.rgb.data(), image.width * 3) != 0;
    // The time passed is the frame's start, in milliseconds: with frame_ms_ 40 the third frame,
    // added while frames_ is 2, starts at 80.
    ok = ok && WebPAnimEncoderAdd(encoder_, &picture, frames_ * frame_ms_, &config) != 0;
    WebPPictureFree(&picture);
    if (!ok) {
        // A failed import never reaches the encoder, which then has no reason to give, so an empty
        // text is reported as lack of memory.
        const char* reason = WebPAnimEncoderGetError(encoder_);
        *error = std::string("cannot add an animation frame: ") +
                 (reason != nullptr && *reason != '\0' ? reason : "out of memory");
        return false;
    }
    ++frames_;
    return true;
}

bool Animation::Write(const std::string& path, std::string* error) {
    if (encoder_ == nullptr) {
        *error = path + ": the animation has no frames";
        return false;
    }
    // The last frame starts at (frames_ - 1) * frame_ms_ and stays for hold_ms_: 51 frames of 40
    // ms with a hold of 2000 end at 4000.
    const int end_ms = (frames_ - 1) * frame_ms_ + hold_ms_;
    WebPData data;
    WebPDataInit(&data);
    // The null frame adds no picture; its time tells the encoder when the last frame ends.
    if (!WebPAnimEncoderAdd(encoder_, nullptr, end_ms, nullptr) ||
        !WebPAnimEncoderAssemble(encoder_, &data)) {
        const char* reason = WebPAnimEncoderGetError(encoder_);
        *error = path + ": cannot assemble the animation: " +
                 (reason != nullptr && *reason != '\0' ? reason : "out of memory");
        WebPDataClear(&data);
        return false;
    }
    const bool ok = WriteOutputFile(
        path,
        [&](FILE* file, std::string* fault) {
            if (std::fwrite(data.bytes, 1, data.size, file) == data.size) return true;
            *fault = std::strerror(errno);
            return false;
        },
        error);
    WebPDataClear(&data);
    return ok;
}

}  // namespace demo
