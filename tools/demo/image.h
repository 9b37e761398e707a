// RGB pictures: building them from the library's planes and bars,
// enlarging them and writing them as PNG files.
#ifndef PATTERNA_DEMO_IMAGE_H
#define PATTERNA_DEMO_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// Rows top to bottom, three bytes (red, green, blue) per pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// The planar view: cell (x, y) of the three planes (index x + y * width)
// becomes pixel (x, y).
Image ImageFromPlanes(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int width,
                      int height);

// The line model as a bar chart: U bars in the upper panel, V bars in the
// lower one, cell k of the line at the same x in both, each drawn in its
// species' colour (0x00BBGGRR).  Bars are clipped to 0..max_bar.
Image BarChart(const int32_t* bars_u, const int32_t* bars_v, int cells, int max_bar,
               int32_t color_u, int32_t color_v);

// The size of BarChart's picture, for callers that check it.
int BarChartWidth(int cells);
int BarChartHeight(int max_bar);

// Each pixel becomes a factor x factor block; no smoothing.
Image Enlarge(const Image& image, int factor);

// Writes the picture as a PNG file, by the rules of output_file.h.
bool WritePng(const Image& image, const std::string& path, std::string* error);

}  // namespace demo

#endif
