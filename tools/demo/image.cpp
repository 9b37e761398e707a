/*
 * Builds RGB pictures in memory and encodes them as PNG. A picture starts as three colour planes
 * interleaved pixel by pixel, or as two bar panels painted over a background; it may then be
 * enlarged before it is written. The drawing and the two size functions rest on the same geometry
 * constants, so the row arithmetic in all of them has to change together. libpng reports errors by
 * a long jump into WriteStream, which turns them into a false return with a message.
 */
#include "image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "output_file.h"

namespace demo {
namespace {

// Bar chart geometry, in pixels before enlargement.
constexpr int kMargin = 4;
constexpr int kBarPitch = 4;     // each cell: a bar of 3 and a gap of 1
constexpr int kBarWidth = 3;
constexpr int kHeadroom = 4;     // above the longest bar in each panel
constexpr int kPanelGap = 8;
constexpr uint8_t kBackground[3] = {24, 24, 28};
constexpr uint8_t kBaseline[3] = {90, 90, 100};

// Does no clipping, so the rectangle must lie inside the picture. A height of 0, as for a bar of
// length 0, paints nothing.
void Fill(Image* image, int x0, int y0, int width, int height, const uint8_t rgb[3]) {
    for (int y = y0; y < y0 + height; ++y) {
        uint8_t* row = &image->rgb[(size_t(y) * image->width + x0) * 3];
        for (int x = 0; x < width; ++x) std::memcpy(row + x * 3, rgb, 3);
    }
}

// One panel: a baseline at the bottom and the bars rising from it.
void DrawPanel(Image* image, int top, const int32_t* bars, int cells, int max_bar,
               int32_t color) {
    // Red sits in the lowest byte: 0x00FF8040 gives {64, 128, 255}.
    const uint8_t rgb[3] = {uint8_t(color & 0xFF), uint8_t(color >> 8 & 0xFF),
                            uint8_t(color >> 16 & 0xFF)};
    // With top 4 and max_bar 100 the baseline is row 108; a full bar fills rows 8 to 107, and rows
    // 4 to 7 stay free.
    const int base = top + kHeadroom + max_bar;  // the row just below the bars
    Fill(image, kMargin, base, cells * kBarPitch, 1, kBaseline);
    for (int k = 0; k < cells; ++k) {
        int length = bars[k];
        if (length < 0) length = 0;  // also INT32_MIN, the library's mark for NaN
        // Fill does not clip, so a longer bar would run into the headroom and then out of its
        // panel.
        if (length > max_bar) length = max_bar;
        Fill(image, kMargin + k * kBarPitch, base - length, kBarWidth, length, rgb);
    }
}

}  // namespace

Image ImageFromPlanes(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int width,
                      int height) {
    Image image;
    image.width = width;
    image.height = height;
    // The cast comes first so that the product is formed in size_t and not in int.
    image.rgb.resize(size_t(width) * height * 3);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        image.rgb[i * 3 + 0] = red[i];
        image.rgb[i * 3 + 1] = green[i];
        image.rgb[i * 3 + 2] = blue[i];
    }
    return image;
}

int BarChartWidth(int cells) { return 2 * kMargin + cells * kBarPitch; }

// Each panel takes its headroom, the bars and one baseline row: for max_bar 100 that is 8 + 2 *
// 105 + 8 = 226 rows.
int BarChartHeight(int max_bar) {
    return 2 * kMargin + 2 * (kHeadroom + max_bar + 1) + kPanelGap;
}

Image BarChart(const int32_t* bars_u, const int32_t* bars_v, int cells, int max_bar,
               int32_t color_u, int32_t color_v) {
    Image image;
    image.width = BarChartWidth(cells);
    image.height = BarChartHeight(max_bar);
    image.rgb.resize(size_t(image.width) * image.height * 3);
    // The background has to come first, since each Fill overwrites what is there.
    Fill(&image, 0, 0, image.width, image.height, kBackground);
    DrawPanel(&image, kMargin, bars_u, cells, max_bar, color_u);
    DrawPanel(&image, kMargin + kHeadroom + max_bar + 1 + kPanelGap, bars_v, cells, max_bar,
              color_v);
    return image;
}

Image Enlarge(const Image& image, int factor) {
    if (factor <= 1) return image;
    Image big;
    big.width = image.width * factor;
    big.height = image.height * factor;
    big.rgb.resize(size_t(big.width) * big.height * 3);
    for (int y = 0; y < big.height; ++y) {
        // Integer division repeats the source: with factor 3, rows 0 to 2 read source row 0 and
        // rows 3 to 5 read row 1.
        const uint8_t* source = &image.rgb[size_t(y / factor) * image.width * 3];
        uint8_t* row = &big.rgb[size_t(y) * big.width * 3];
        for (int x = 0; x < big.width; ++x) std::memcpy(row + x * 3, source + (x / factor) * 3, 3);
    }
    return big;
}

namespace {

// libpng reports errors through a callback; this one keeps the message
// and returns to the setjmp point in WriteStream.
void OnPngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    // libpng requires that an error handler does not return, so the message is stored before the
    // jump.
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's own stdio writer reports a failed write as "Write Error"; this
// one reports the system's reason (a full disk, a file size limit).
void WriteData(png_structp png, png_bytep data, size_t length) {
    FILE* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) {
        // errno is saved at once, before another call can change it; EIO stands in when no reason
        // was set.
        const int error = errno;
        png_error(png, std::strerror(error != 0 ? error : EIO));
    }
}

void FlushData(png_structp png) {
    FILE* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fflush(file) != 0) png_error(png, std::strerror(errno != 0 ? errno : EIO));
}

bool WriteStream(const Image& image, FILE* file, std::string* error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
    if (png == nullptr) {
        *error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 on the first pass and non-zero after OnPngError jumps back. png and info are
    // set before it and not reassigned later, so both are still valid for the cleanup.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (error->empty()) *error = "out of memory";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // Clears a leftover value, which WriteData would otherwise report as the cause of a short
    // write.
    errno = 0;
    png_set_write_fn(png, file, WriteData, FlushData);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, &image.rgb[size_t(y) * image.width * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const Image& image, const std::string& path, std::string* error) {
    return WriteOutputFile(
        path, [&](FILE* file, std::string* fault) { return WriteStream(image, file, fault); },
        error);
}

}  // namespace demo
