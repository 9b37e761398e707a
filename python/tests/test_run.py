"""Simulated time and call counts, and run(): the frames it records, when,
and the runs it refuses."""
import numpy as np
import pytest

import patterna
from conftest import small_settings


def per_call(settings):
    return 2 * max(settings.steps, 0) * settings.dt


def test_time_and_calls_follow_every_step_call(model):
    s = model.settings
    model.seed(1)
    assert (model.calls, model.time) == (0, 0.0)
    want_time, want_calls = 0.0, 0
    # Each step() adds its calls at the settings of that moment.
    for change, calls in [(None, 3), (None, 0), (("dt", 0.05), 2), (("steps", 0), 4),
                          (("steps", 7), 1), (("dx", 0.7), 2)]:
        if change is not None:
            setattr(s, *change)
        model.step(calls)
        for _ in range(calls):
            want_time += per_call(s)
        want_calls += calls
        assert model.calls == want_calls
        assert model.time == pytest.approx(want_time, rel=1e-12)
    # The line counts its own calls; the plane's are its own.
    assert (model.line.calls, model.line.time) == (0, 0.0)
    model.line.seed(2)
    model.line.step(5)
    assert model.line.calls == 5 and model.line.time == pytest.approx(5 * per_call(s))
    assert model.calls == want_calls


@pytest.mark.parametrize("reset, keeps", [
    (lambda part: part.seed(3), False),
    (lambda part: part.seed(), False),
    (lambda part: part.zero(), False),
    (lambda part: part.set_fields(*part.fields()), True),
    (lambda part: part.set_cell(0, u=1.0) if isinstance(part, patterna.Line)
     else part.set_cell(0, 0, u=1.0), True),
], ids=["seed(n)", "seed()", "zero", "set_fields", "set_cell"])
@pytest.mark.parametrize("on_line", [False, True], ids=["plane", "line"])
def test_seeding_and_zeroing_start_time_again(model, reset, keeps, on_line):
    part = model.line if on_line else model
    part.seed(1)
    part.step(4)
    before = (part.calls, part.time)
    assert before[0] == 4 and before[1] > 0
    reset(part)
    assert (part.calls, part.time) == (before if keeps else (0, 0.0))


def test_time_and_calls_may_be_set_for_a_restored_state(model):
    model.calls, model.time = 12, 30.5
    model.step(2)
    assert model.calls == 14 and model.time == pytest.approx(30.5 + 2 * per_call(model.settings))
    for name, value, error in [("calls", -1, ValueError), ("calls", 1.5, TypeError),
                               ("time", float("inf"), ValueError), ("time", "1", TypeError)]:
        with pytest.raises(error, match=name):
            setattr(model, name, value)


def replay(settings, seed, calls, every, on_line):
    """The frames a run should record, made by hand with step() and reads."""
    with patterna.Model(settings.copy()) as other:
        part = other.line if on_line else other
        part.seed(seed)
        frames, times = [], []
        for index in range(calls // every + 1):
            if index:
                part.step(every)
            u, v = part.fields()
            picture = part.picture() if on_line else part.view()
            extra = {"bars": np.stack(part.bars())} if on_line else {}
            frames.append({"u": u, "v": v, "rgb": picture, **extra})
            times.append(part.time)
        part.step(calls - (calls // every) * every)
        return frames, times, part.fields()


RUNS = [
    # calls, every, record, on the line
    (6, 1, ("u", "v", "rgb"), False),
    (7, 3, ("u",), False),
    (9, 3, ("rgb", "v"), False),
    (0, 4, ("u", "v"), False),
    (2, 5, ("rgb",), False),
    (8, 2, ("u", "v", "bars", "rgb"), True),
    (5, 2, ("bars",), True),
    (4, 1, ("rgb", "v"), True),
]


@pytest.mark.parametrize("calls, every, record, on_line", RUNS)
def test_run_records_the_frames_of_a_hand_made_run(calls, every, record, on_line):
    settings = small_settings(13, 9)
    frames, times, final = replay(settings, 21, calls, every, on_line)
    with patterna.Model(settings) as model:
        part = model.line if on_line else model
        part.seed(21)
        recording = part.run(calls, every=every, record=record, progress=False)
        assert len(recording) == len(frames) == calls // every + 1
        assert recording.kinds == record
        np.testing.assert_array_equal(recording.times, times)
        np.testing.assert_array_equal(recording.calls, np.arange(len(frames)) * every)
        for kind in record:
            np.testing.assert_array_equal(recording[kind], np.stack([f[kind] for f in frames]))
            assert getattr(recording, kind) is recording[kind]
        for kind in {"u", "v", "rgb", "bars"} - set(record):
            assert kind not in recording
            with pytest.raises(KeyError, match=kind):
                recording[kind]
        # Every call was made, the ones after the last frame too.
        assert part.calls == calls
        for got, want in zip(part.fields(), final):
            np.testing.assert_array_equal(got, want)
        assert recording.nbytes == part.recording_bytes(calls, every, record)


def test_run_refuses_a_recording_beyond_the_limit(model):
    model.seed(2)
    before = model.fields()
    need = model.recording_bytes(100, every=2)
    frame = 2 * model.width * model.height * 8 + model.width * model.height * 3 + 16
    assert need == 51 * frame
    with pytest.raises(ValueError, match=rf"51 frames .* \({need} bytes\).*max_bytes") as refusal:
        model.run(100, every=2, max_bytes=need - 1)
    assert "raise max_bytes" in str(refusal.value)
    # Nothing was stepped.
    assert model.calls == 0
    np.testing.assert_array_equal(model.fields()[0], before[0])
    recording = model.run(100, every=2, max_bytes=need)
    assert len(recording) == 51 and model.calls == 100


def test_default_limit_refuses_a_huge_recording(model):
    with pytest.raises(ValueError, match="GiB"):
        model.run(10**9)
    assert model.calls == 0


def test_callback_sees_each_frame_and_may_stop_the_run(model):
    model.seed(4)
    seen = []

    def look(index, time, frame):
        seen.append((index, time, frame["u"].copy(), model.calls))
        return False if index == 3 else None

    recording = model.run(20, every=2, record=("u",), callback=look, progress=False)
    assert [s[0] for s in seen] == [0, 1, 2, 3]
    assert len(recording) == 4 and model.calls == 6
    for index, time, u, calls in seen:
        assert time == recording.times[index] and calls == recording.calls[index]
        np.testing.assert_array_equal(u, recording.u[index])


BAD_RUNS = [
    (dict(calls=-1), ValueError, "calls"),
    (dict(calls=2.0), TypeError, "calls"),
    (dict(calls=4, every=0), ValueError, "every"),
    (dict(calls=4, record=("w",)), ValueError, "'w'"),
    (dict(calls=4, record=("bars",)), ValueError, "bars"),
    (dict(calls=4, record=("u", "u")), ValueError, "twice"),
    (dict(calls=4, max_bytes=-1), ValueError, "max_bytes"),
    (dict(calls=4, callback=3), TypeError, "callback"),
]


@pytest.mark.parametrize("arguments, error, message", BAD_RUNS)
def test_bad_run_arguments_raise_before_stepping(model, arguments, error, message):
    with pytest.raises(error, match=message):
        model.run(**arguments)
    assert model.calls == 0


def test_progress_bar_when_asked(model, capsys):
    model.seed(1)
    model.run(6, every=3, record=(), progress=True)
    err = capsys.readouterr().err
    assert "/6 [" in err and "call" in err
    model.run(6, every=3, record=())  # not a terminal: no bar
    assert capsys.readouterr().err == ""


@pytest.mark.parametrize("record", [("u", "v", "rgb"), ("rgb",), ()])
def test_recording_saved_and_loaded_is_the_same(model, tmp_path, record):
    model.seed(8)
    recording = model.run(6, every=2, record=record)
    path = tmp_path / "run.npz"
    recording.save(path)
    again = patterna.Recording.load(path)
    assert set(again.kinds) == set(record)
    for kind in record:
        assert again[kind].dtype == recording[kind].dtype
        np.testing.assert_array_equal(again[kind], recording[kind])
    np.testing.assert_array_equal(again.times, recording.times)
    np.testing.assert_array_equal(again.calls, recording.calls)


def test_loading_refuses_what_is_not_a_recording(tmp_path):
    cases = {
        "no times": dict(calls=np.arange(3)),
        "short frames": dict(times=np.zeros(3), calls=np.arange(3), frames_u=np.zeros((2, 4))),
        "short calls": dict(times=np.zeros(3), calls=np.arange(2)),
    }
    for name, arrays in cases.items():
        path = tmp_path / f"{name.replace(' ', '_')}.npz"
        np.savez(path, **arrays)
        with pytest.raises(ValueError):
            patterna.Recording.load(path)
    objects = tmp_path / "objects.npz"
    np.savez(objects, times=np.zeros(1), calls=np.zeros(1, int),
             frames_u=np.array([None], dtype=object))
    with pytest.raises(ValueError, match="pickle"):
        patterna.Recording.load(objects)
