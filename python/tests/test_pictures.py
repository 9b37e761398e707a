"""Pictures and movies: PNG of the colour view and of the bars, animations
that decode to the frames recorded, and what repr says."""
import io
import shutil
import subprocess

import numpy as np
import pytest
from PIL import Image

import patterna
from conftest import small_settings


def decode_png(data):
    image = Image.open(io.BytesIO(data))
    assert image.format == "PNG" and image.mode == "RGB"
    return np.asarray(image)


def cells_of(picture, scale):
    """The picture shrunk back by scale, after checking every square is one colour."""
    cells = picture[::scale, ::scale]
    np.testing.assert_array_equal(np.repeat(np.repeat(cells, scale, 0), scale, 1), picture)
    return cells


@pytest.mark.parametrize("width, height", [(24, 16), (1, 1), (500, 3), (128, 128), (400, 900)])
def test_repr_png_is_the_view_scaled_up(width, height):
    with patterna.Model(small_settings(width, height)) as model:
        model.seed(7)
        picture = decode_png(model._repr_png_())
        scale = picture.shape[1] // width
        # Enlarged by a whole number, to a few hundred pixels, never shrunk.
        assert scale == max(1, 384 // max(width, height))
        assert picture.shape == (height * scale, width * scale, 3)
        np.testing.assert_array_equal(cells_of(picture, scale), model.view())


def test_to_png_writes_the_scale_asked(model, tmp_path):
    model.seed(3)
    for scale in (1, 5):
        path = tmp_path / f"view{scale}.png"
        model.to_png(path, scale=scale)
        picture = decode_png(path.read_bytes())
        assert picture.shape == (model.height * scale, model.width * scale, 3)
        np.testing.assert_array_equal(cells_of(picture, scale), model.view())
    for scale, error in [(0, ValueError), (65, ValueError), (2.0, TypeError)]:
        with pytest.raises(error, match="scale"):
            model.to_png(tmp_path / "bad.png", scale=scale)


def test_no_picture_without_cells_or_model(tmp_path):
    with patterna.Model(small_settings(0, 5)) as model:
        model.zero()
        assert model._repr_png_() is None
        with pytest.raises(ValueError, match="without cells"):
            model.to_png(tmp_path / "empty.png")
    assert model._repr_png_() is None and model.line._repr_png_() is None


def test_line_picture_draws_each_bar(model):
    s = model.settings
    s.u.color, s.v.color = 0x0000FF, 0xFF0000  # red U, blue V
    model.line.zero()
    lengths = {0: 75, 1: 1, 2: 40, 149: 75}
    for k, bar in lengths.items():
        model.line.set_cell(k, u=bar * s.u.scale / 75, v=-s.v.scale)  # V below range
    picture = model.line.picture()
    assert picture.shape == (152, 150, 3)
    u_half, v_half = picture[:76], picture[76:]
    bars_u, bars_v = model.line.bars()
    lit_u = (u_half == (255, 0, 0)).all(axis=-1)
    np.testing.assert_array_equal(lit_u.sum(axis=0), np.maximum(bars_u, 0))
    # Lit from the bottom up, and nothing but the colour or black.
    for k in range(150):
        assert not lit_u[:76 - bars_u[k], k].any()
    assert not v_half.any() and (bars_v <= 0).all() and (bars_v[list(lengths)] < 0).all()
    assert set(map(tuple, u_half.reshape(-1, 3))) == {(0, 0, 0), (255, 0, 0)}
    np.testing.assert_array_equal(decode_png(model.line._repr_png_())[::2, ::2], picture)


def decode_animation(path, frame_ms):
    """The frames of an animation, each repeated for as many frame times as it
    is shown (encoders merge a frame like the one before into it)."""
    image = Image.open(path)
    frames = []
    for index in range(image.n_frames):
        image.seek(index)
        image.load()
        shown = round(image.info["duration"] / frame_ms)
        frames.extend([np.asarray(image.convert("RGB"))] * shown)
    return np.stack(frames)


@pytest.mark.parametrize("suffix", [".webp", ".gif"])
def test_animation_decodes_to_the_recorded_frames(tmp_path, suffix):
    # A grid of few cells, so that a GIF's 256 colours hold every frame.
    settings = small_settings(9, 7)
    with patterna.Model(settings) as model:
        model.seed(9)
        recording = model.run(8, every=2, record=("rgb",))
        model.settings.steps = 0  # two frames alike at the end
        recording_still = model.run(1, record=("rgb",))
    frames = np.concatenate([recording.rgb, recording_still.rgb])
    assert not np.array_equal(frames[0], frames[1]) and np.array_equal(frames[-1], frames[-2])
    path = tmp_path / f"movie{suffix}"
    patterna.save_animation(frames, path, fps=20, scale=3)
    decoded = decode_animation(path, 50)
    assert decoded.shape == (len(frames), 21, 27, 3)
    np.testing.assert_array_equal(decoded[:, ::3, ::3], frames)


def test_webp_keeps_every_colour(tmp_path):
    frames = np.random.default_rng(5).integers(0, 256, (3, 40, 50, 3), dtype=np.uint8)
    assert len(np.unique(frames.reshape(-1, 3), axis=0)) > 256
    patterna.save_animation(frames, tmp_path / "a.webp", fps=10)
    np.testing.assert_array_equal(decode_animation(tmp_path / "a.webp", 100), frames)


@pytest.mark.skipif(shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None,
                    reason="ffmpeg is not installed")
def test_mp4_has_the_frames_and_even_sides(tmp_path):
    frames = np.random.default_rng(3).integers(0, 256, (6, 7, 9, 3), dtype=np.uint8)
    path = tmp_path / "movie.mp4"
    patterna.save_animation(frames, path, fps=12, scale=2)
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames,width,height",
                            "-of", "csv=p=0", str(path)],
                           capture_output=True, text=True, timeout=60)
    assert probe.stdout.strip().split(",") == ["18", "14", "6"]


def fake_ffmpeg(folder, status=0):
    """An ffmpeg that writes its arguments and the size of its input to
    ffmpeg.log, and fails with status when it is not 0."""
    program = folder / "ffmpeg"
    program.write_text("#!/bin/sh\n"
                       f'printf "%s\\n" "$@" > "{folder}/ffmpeg.log"\n'
                       f'wc -c | tr -d " " >> "{folder}/ffmpeg.log"\n'
                       f'[ {status} -eq 0 ] || {{ echo "codec trouble" >&2; exit {status}; }}\n')
    program.chmod(0o755)
    return folder / "ffmpeg.log"


def test_mp4_goes_to_ffmpeg_as_raw_frames_and_a_plain_file_name(tmp_path, monkeypatch):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = fake_ffmpeg(bin_dir)
    monkeypatch.setenv("PATH", f"{bin_dir}:/usr/bin:/bin")
    frames = np.zeros((4, 5, 7, 3), np.uint8)
    monkeypatch.chdir(tmp_path)
    patterna.save_animation(frames, "-movie.mp4", fps=8, scale=3)
    arguments = log.read_text().splitlines()
    # Raw RGB of the scaled size on standard input, every byte of every frame.
    assert arguments[-1] == str(4 * 15 * 21 * 3)
    assert arguments[arguments.index("-s") + 1] == "21x15"
    assert arguments[arguments.index("-r") + 1] == "8"
    assert arguments[arguments.index("-pix_fmt") + 1] == "rgb24"
    assert any(a.startswith("pad=") for a in arguments)
    # A name that looks like an option reaches ffmpeg as an absolute file name.
    assert arguments[-2] == "file:" + str(tmp_path / "-movie.mp4")


def test_mp4_says_why_it_cannot_be_written(tmp_path, monkeypatch):
    frames = np.zeros((2, 4, 4, 3), np.uint8)
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(RuntimeError, match="needs the ffmpeg program"):
        patterna.save_animation(frames, tmp_path / "a.mp4")
    fake_ffmpeg(tmp_path, status=1)
    monkeypatch.setenv("PATH", f"{tmp_path}:/usr/bin:/bin")
    with pytest.raises(RuntimeError, match="codec trouble"):
        patterna.save_animation(frames, tmp_path / "a.mp4")


BAD_ANIMATIONS = [
    (np.zeros((2, 4, 4), np.uint8), "shape", ".webp"),
    (np.zeros((2, 4, 4, 3), np.float64), "uint8", ".webp"),
    (np.zeros((0, 4, 4, 3), np.uint8), "no picture", ".webp"),
    (np.zeros((2, 4, 4, 3), np.uint8), "formats", ".avi"),
]


@pytest.mark.parametrize("frames, message, suffix", BAD_ANIMATIONS)
def test_bad_animations_raise(tmp_path, frames, message, suffix):
    with pytest.raises(ValueError, match=message):
        patterna.save_animation(frames, tmp_path / f"out{suffix}")
    assert not list(tmp_path.iterdir())


def test_animation_of_a_recording_without_pictures_raises(model, tmp_path):
    model.seed(1)
    with pytest.raises(KeyError, match="rgb"):
        patterna.save_animation(model.run(2, record=("u",)), tmp_path / "a.webp")


def test_repr_says_what_the_model_and_line_are(settings):
    model = patterna.Model(settings)
    model.seed(1)
    model.step(2)
    model.line.seed(1)
    model.line.step(3)
    text, line_text = repr(model), repr(model.line)
    for part in ("24 x 16", "live", "calls=2", f"time={model.time:g}", "line of 150",
                 "calls=3", f"dt={settings.dt!r}", f"steps={settings.steps}"):
        assert part in text, (part, text)
    for part in ("150 cells", "24 x 16", "live", "calls=3", f"time={model.line.time:g}"):
        assert part in line_text, (part, line_text)
    line = model.line
    model.close()
    assert "closed" in repr(model) and "closed" in repr(line)
    del model
    assert "gone" in repr(line)
