"""One model per process, and calls from several threads: the model's life
and every call into the library are made under process-wide locks.  The
crashes run in a child interpreter, so that a fault shows as its exit
status instead of ending the test run."""
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import patterna
from conftest import PRESETS, small_settings


def run_child(program, timeout=120):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(program)],
                          capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout + done.stderr


def test_close_while_another_thread_steps():
    # The stepping thread must see ClosedModelError, never a released model.
    status, output = run_child("""
        import threading, time
        import patterna
        from patterna import Settings
        settings = Settings.from_preset(%r)
        settings.width, settings.height, settings.steps = 300, 300, 20
        for attempt in range(5):
            model = patterna.Model(settings)
            model.seed(attempt)
            started = threading.Event()
            outcome = []
            def stepper():
                try:
                    while True:
                        started.set()
                        model.step()
                        model.fields()
                        model.view()
                except patterna.ClosedModelError:
                    outcome.append("closed")
            thread = threading.Thread(target=stepper)
            thread.start()
            started.wait()
            time.sleep(0.02)
            model.close()
            thread.join()
            print(attempt, outcome)
        print("survived")
    """ % str(PRESETS / "labyrinth.json"))
    assert status == 0, output
    assert output.count("['closed']") == 5 and "survived" in output


def _result(model, seed):
    model.seed(seed)
    model.step(2)
    u, v = model.fields()
    return u.tobytes() + v.tobytes() + model.view().tobytes()


def test_threads_making_models_never_share_the_library():
    # Each thread makes its own model, with its own size and seed, as many
    # times as it can; every result must be the one a lone model gives.
    sizes = [(17, 9), (9, 17), (30, 4), (12, 12)]
    result = _result

    expected = {}
    for k, (w, h) in enumerate(sizes):
        with patterna.Model(small_settings(w, h)) as model:
            expected[k] = result(model, 100 + k)

    errors, made = [], [0] * len(sizes)
    deadline = time.monotonic() + 1.5

    def worker(k):
        w, h = sizes[k]
        try:
            while time.monotonic() < deadline:
                with patterna.Model(small_settings(w, h), wait=True) as model:
                    if result(model, 100 + k) != expected[k]:
                        errors.append(f"thread {k}: other fields than a lone model's")
                    made[k] += 1
        except Exception as error:  # reported below, with the thread it came from
            errors.append(f"thread {k}: {error!r}")

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(len(sizes))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not errors, errors
    assert all(count > 0 for count in made), made


def test_second_model_without_wait_is_refused_atomically():
    # Threads race for the one model with wait=False: at any time at most
    # one holds it, the others see ModelError, and each holder's fields
    # are those a lone model of its size gives.
    sizes = [(5 + 3 * k, 11 - k) for k in range(6)]
    expected = {}
    for k, (w, h) in enumerate(sizes):
        with patterna.Model(small_settings(w, h)) as model:
            expected[k] = _result(model, k)
    holders, refused, faults = [], [], []
    live = [0]
    barrier = threading.Barrier(len(sizes))

    def worker(k):
        barrier.wait()
        for _ in range(60):
            try:
                model = patterna.Model(small_settings(*sizes[k]))
            except patterna.ModelError:
                refused.append(k)
                continue
            try:
                live[0] += 1
                if live[0] != 1:
                    faults.append(f"{live[0]} models live at once")
                if _result(model, k) != expected[k]:
                    faults.append(f"thread {k}: other fields than a lone model's")
                live[0] -= 1
                holders.append(k)
            except Exception as error:  # reported below, with the thread it came from
                faults.append(f"thread {k}: {error!r}")
            finally:
                model.close()

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(len(sizes))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not faults, faults[:5]
    assert holders and refused
    assert len(holders) + len(refused) == len(sizes) * 60


def test_wait_blocks_until_close_and_a_number_times_out(settings):
    first = patterna.Model(settings)
    started = time.monotonic()
    with pytest.raises(patterna.ModelError, match="stayed live"):
        patterna.Model(settings.copy(), wait=0.2)
    assert time.monotonic() - started >= 0.19  # the clock may round a little
    threading.Timer(0.2, first.close).start()
    with patterna.Model(settings.copy(), wait=True) as second:
        assert first.closed and not second.closed
    with patterna.Model(settings.copy(), wait=5) as third:  # nothing live: at once
        assert not third.closed


def test_wait_zero_tries_once(settings):
    # wait=0 is a number of seconds like any other: it takes a free model at
    # once, and refuses a taken one at once.
    with patterna.Model(settings, wait=0) as first:
        started = time.monotonic()
        with pytest.raises(patterna.ModelError, match="stayed live"):
            patterna.Model(settings.copy(), wait=0)
        with pytest.raises(patterna.ModelError, match="stayed live"):
            patterna.Model(settings.copy(), wait=0.0)
        assert time.monotonic() - started < 5
        assert not first.closed
    with patterna.Model(settings.copy(), wait=0.0):
        pass


def test_close_waits_for_a_step_in_progress(settings, monkeypatch):
    # Each library step of the other thread takes a while and notes what it
    # sees; close() is asked for during the first of five.  The model must
    # read as live for the whole step, and close() return only after its
    # last library call.
    from patterna import _lock
    from patterna._library import library

    lib = library()
    original = lib.unlocked["RD"]  # the function the model calls with the lock held
    first_call = threading.Event()
    seen = []

    def slow_rd(record):
        seen.append((_lock.CALLS._is_owned(), model.closed, time.monotonic()))
        first_call.set()
        time.sleep(0.05)
        return original(record)

    monkeypatch.setitem(lib.unlocked, "RD", slow_rd)
    model = patterna.Model(settings)
    errors = []

    def stepper():
        try:
            model.step(5)
        except patterna.ClosedModelError as error:  # only if it never started
            errors.append(error)

    thread = threading.Thread(target=stepper)
    thread.start()
    assert first_call.wait(30)
    model.close()
    closed_at = time.monotonic()
    thread.join(30)
    assert not thread.is_alive() and not errors
    assert len(seen) == 5 and all(held and not closed for held, closed, _ in seen)
    assert all(at < closed_at for _, _, at in seen)
    assert model.closed and model.calls == 5


@pytest.mark.parametrize("wait, error", [("yes", TypeError), (-1, ValueError),
                                         (float("nan"), ValueError), ([1], TypeError)])
def test_bad_wait_is_refused_before_waiting(settings, wait, error):
    with patterna.Model(settings):
        with pytest.raises(error, match="wait"):
            patterna.Model(settings.copy(), wait=wait)


def test_fields_refuse_a_model_released_behind_the_package(model):
    # The package's model is live, but the library's was deleted by code
    # outside it: reads must raise, not hand out uninitialised memory.
    from patterna._library import library

    model.seed(4)
    red, _, _ = model.live_planes()
    bars, _ = model.line.live_bars()
    library().Delete()
    for read in (model.fields, model.line.fields, model.view, model.line.bars,
                 lambda: red[0, 0], lambda: np.asarray(bars),
                 lambda: model.set_fields(np.zeros(model.shape))):
        with pytest.raises(patterna.ClosedModelError, match="released"):
            read()


def test_fields_refuse_a_model_replaced_behind_the_package(model):
    # A larger model made outside the package must not be read into, or
    # written from, the arrays of this one's size.
    from patterna._library import library

    red, _, _ = model.live_planes()
    library().Initialize(small_settings(64, 64).record())
    for read in (model.fields, lambda: model.set_fields(np.zeros(model.shape)),
                 lambda: model.step(), lambda: red[0, 0]):
        with pytest.raises(patterna.ModelError):
            read()


def test_a_child_made_by_fork_starts_without_a_model():
    # The parent's model is live, and another thread of the parent is in
    # the middle of its calls at the fork: the child must neither use the
    # parent's model nor wait for a lock that thread held.
    status, output = run_child("""
        import os, threading
        import numpy as np
        import patterna
        settings = patterna.Settings.from_preset("labyrinth")
        settings.width, settings.height, settings.steps = 200, 150, 40

        def fingerprint(model):
            model.seed(5)
            model.step(2)
            return model.fields()[0].tobytes()

        small = settings.copy()
        small.width, small.height = 20, 10
        with patterna.Model(small) as lone:
            expected = fingerprint(lone)

        parent = patterna.Model(settings)
        parent.seed(1)
        stop = threading.Event()
        def busy():
            while not stop.is_set():
                parent.step()
        thread = threading.Thread(target=busy)
        thread.start()
        pid = os.fork()
        if pid == 0:
            code = 0
            try:
                try:
                    parent.fields()
                    print("child: used the parent's model")
                    code = 3
                except patterna.ClosedModelError:
                    pass
                with patterna.Model(small, wait=5) as child:
                    if fingerprint(child) != expected:
                        print("child: other fields than a lone model's")
                        code = 4
            except BaseException as error:
                print("child:", repr(error))
                code = 5
            os._exit(code)
        _, wait_status = os.waitpid(pid, 0)
        stop.set()
        thread.join()
        print("child exit", os.waitstatus_to_exitcode(wait_status))
        print("parent live", not parent.closed, parent.fields()[0].shape)
        parent.close()
    """)
    assert status == 0, output
    assert "child exit 0" in output and "parent live True (150, 200)" in output, output
