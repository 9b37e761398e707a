// An animated picture of a run: lossless animated WebP, which browsers
// show directly.  Frames are compressed as they come, so a long run does
// not hold all of its pictures in memory.
#ifndef PATTERNA_DEMO_ANIMATION_H
#define PATTERNA_DEMO_ANIMATION_H

#include <string>

#include "image.h"

struct WebPAnimEncoder;

namespace demo {

class Animation {
public:
    // Every frame is shown for frame_ms milliseconds, the last one for
    // hold_ms, and the animation loops.
    Animation(int frame_ms, int hold_ms);
    ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // Appends a frame; every frame must have the size of the first.
    // Returns false with the reason in *error.
    bool Add(const Image& image, std::string* error);

    // Writes the file by the rules of output_file.h.  A frame identical to
    // the one before it lengthens that one instead of adding another.
    bool Write(const std::string& path, std::string* error);

    int frames() const { return frames_; }

private:
    int frame_ms_;
    int hold_ms_;
    int frames_ = 0;
    int width_ = 0;
    int height_ = 0;
    WebPAnimEncoder* encoder_ = nullptr;
};

}  // namespace demo

#endif
