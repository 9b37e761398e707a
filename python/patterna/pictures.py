"""Pictures and movies of the models: PNG files, the bar picture of the line,
and animations of recorded frames.

Pillow (Debian: python3-pil, which matplotlib needs too) writes PNG, WebP
and GIF; MP4 is written by the ffmpeg program where it is installed.
Cells are scaled up by whole numbers, each cell a square of pixels, so
that a picture shows the cells exactly as the library rendered them.
"""
import io
import os
import shutil
import subprocess
from pathlib import Path

import numpy as np

from . import _checks
from ._library import BAR_MAX

# A picture for a notebook: its longer side scaled up to about this many pixels.
NOTEBOOK_PIXELS = 384


def _pillow():
    try:
        from PIL import Image
    except ImportError:
        raise ImportError("pictures need Pillow (Debian: python3-pil)") from None
    return Image


def auto_scale(shape):
    """The whole-number scale that brings the longer side near NOTEBOOK_PIXELS."""
    longest = max(shape[0], shape[1], 1)
    return max(1, NOTEBOOK_PIXELS // longest)


def _scale_value(scale, shape):
    if scale is None:
        return auto_scale(shape)
    return _checks.scale(scale)


def scaled(rgb, scale):
    """rgb with each pixel made a scale x scale square."""
    if scale == 1:
        return rgb
    return np.repeat(np.repeat(rgb, scale, axis=0), scale, axis=1)


def _rgb_frames(frames):
    """frames (a Recording, one picture, or pictures) as a uint8 array (n, h, w, 3)."""
    if hasattr(frames, "kinds"):  # a Recording: its pictures
        frames = frames["rgb"]
    array = np.asarray(frames)
    if array.ndim == 3:
        array = array[np.newaxis]
    if array.ndim != 4 or array.shape[-1] != 3 or array.dtype != np.uint8:
        raise ValueError(f"frames must be uint8 RGB pictures of shape (n, height, width, 3), "
                         f"got {array.dtype} {array.shape}")
    if array.shape[0] == 0 or array.shape[1] == 0 or array.shape[2] == 0:
        raise ValueError(f"no picture to write in frames of shape {array.shape}")
    return array


def png_bytes(rgb, scale=None):
    """The PNG file of an RGB picture, or None for a picture without pixels."""
    rgb = np.asarray(rgb)
    if rgb.shape[0] == 0 or rgb.shape[1] == 0:
        return None
    image = _pillow().fromarray(np.ascontiguousarray(scaled(rgb, _scale_value(scale, rgb.shape))),
                                "RGB")
    out = io.BytesIO()
    image.save(out, format="PNG")
    return out.getvalue()


def write_png(path, rgb, scale=None):
    data = png_bytes(rgb, scale)
    if data is None:
        raise ValueError("a grid without cells has no picture to write")
    Path(path).write_bytes(data)


def _color_rgb(color):
    """The record's 0x00BBGGRR as (r, g, b)."""
    return color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF


def bar_picture(u_bars, v_bars, u_color, v_color, out=None):
    """The bars as a picture of 2 x 76 rows by 150 columns: U's bars rising
    from the bottom of the upper half, V's of the lower, each in its
    species' colour on black.  A bar of 0 or less (and the INT32_MIN of a
    value out of range) draws nothing.  out: a uint8 array of that shape
    to draw into instead of a new one."""
    rows = BAR_MAX + 1
    u_bars, v_bars = np.asarray(u_bars), np.asarray(v_bars)
    if out is None:
        out = np.empty((2 * rows, u_bars.shape[0], 3), dtype=np.uint8)
    height = np.arange(rows, 0, -1)[:, np.newaxis]  # the top row needs the longest bar
    out[...] = 0
    for half, bars, color in ((out[:rows], u_bars, u_color), (out[rows:], v_bars, v_color)):
        half[bars.astype(np.int64)[np.newaxis, :] >= height] = _color_rgb(color)
    return out


def save_animation(frames, path, fps=10, scale=1, loop=0):
    """Writes frames as an animation: an animated WebP (lossless, so that it
    decodes to the frames exactly), a GIF (at most 256 colours a frame)
    or, where ffmpeg is installed, an MP4, as the name's suffix says.

    frames: a Recording with "rgb" frames, or uint8 pictures of shape
    (n, height, width, 3).  scale: whole-number enlargement.  loop: times
    to play, 0 for ever (WebP and GIF).
    """
    rgb = _rgb_frames(frames)
    scale = _scale_value(scale, rgb.shape[1:3])
    fps = _checks.frame_rate(fps)
    loop = _checks.loop_count(loop)
    path = Path(path)
    suffix = path.suffix.lower()
    if suffix == ".mp4":
        _write_mp4(rgb, path, fps, scale)
        return
    formats = {".webp": "WEBP", ".gif": "GIF"}
    if suffix not in formats:
        raise ValueError(f"{path}: the animation formats are .webp, .gif and .mp4")
    Image = _pillow()
    images = [Image.fromarray(np.ascontiguousarray(scaled(frame, scale)), "RGB") for frame in rgb]
    options = {"save_all": True, "append_images": images[1:], "loop": loop,
               "duration": round(1000 / fps)}
    if suffix == ".webp":
        options.update(lossless=True, quality=100, method=4)
    else:
        # Keep every frame, even one like the one before it, so that the file
        # has as many frames as were recorded.
        options.update(optimize=False, disposal=1)
    images[0].save(path, format=formats[suffix], **options)


def _write_mp4(rgb, path, fps, scale):
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        raise RuntimeError("MP4 needs the ffmpeg program (Debian: ffmpeg); .webp and .gif "
                           "need only Pillow")
    height, width = rgb.shape[1] * scale, rgb.shape[2] * scale
    # An absolute path, so that no file name can read as one of ffmpeg's options.
    target = os.path.abspath(path)
    command = [ffmpeg, "-hide_banner", "-loglevel", "error", "-y",
               "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{width}x{height}",
               "-r", f"{fps:g}", "-i", "pipe:0",
               # yuv420p, which every player reads, needs even sides.
               "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p",
               "-c:v", "libx264", "file:" + target]
    data = b"".join(np.ascontiguousarray(scaled(frame, scale)).tobytes() for frame in rgb)
    done = subprocess.run(command, input=data, capture_output=True, timeout=600)
    if done.returncode != 0:
        raise RuntimeError(f"ffmpeg could not write {path}: "
                           f"{done.stderr.decode(errors='replace').strip()[-500:]}")
