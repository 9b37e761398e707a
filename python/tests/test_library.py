"""Finding the library (PATTERNA_LIBRARY, the bundled copy, the loader path),
its version check, and the wheels the package builds into."""
import json
import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import patterna
from patterna import _library
from conftest import REPO

PYTHON_DIR = REPO / "python"


def run_python(program, **env_changes):
    """Runs program in a fresh interpreter with the environment changed
    (None removes a variable); returns (exit status, output)."""
    env = dict(os.environ)
    env.pop("PATTERNA_LIBRARY", None)
    for name, value in env_changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = str(value)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(program)], env=env,
                          capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


@pytest.fixture(scope="module")
def built_library():
    """The library this process loaded: the tests run with a fresh build."""
    return Path(patterna.library_path()).resolve()


SHOW_PATH = """
    import patterna
    print("loaded", patterna.library_path(), patterna.library_version())
    with patterna.Model(patterna.Settings(width=4, height=3)) as model:
        model.zero()
        print("fields", model.fields()[0].shape)
"""


def test_named_library_comes_first(tmp_path, built_library):
    named = tmp_path / "renamed-patterna.so"
    shutil.copyfile(built_library, named)
    status, output = run_python(SHOW_PATH, PATTERNA_LIBRARY=named)
    assert status == 0, output
    assert f"loaded {named} {patterna.library_version()}" in output
    assert "fields (3, 4)" in output


def test_named_library_that_fails_is_an_error(tmp_path):
    # A file that is no library, and a name that is no file: neither falls
    # back to another library.
    junk = tmp_path / "libjunk.so"
    junk.write_text("not a library")
    for name in (junk, tmp_path / "missing.so"):
        status, output = run_python(SHOW_PATH, PATTERNA_LIBRARY=name)
        assert status != 0
        assert "LibraryError" in output and str(name) in output
        assert "PATTERNA_LIBRARY" in output and "loaded" not in output


def test_bundled_copy_comes_before_the_loader_path(tmp_path, built_library):
    # The loader path offers a library too; the bundled copy still wins.
    if not _library.BUNDLED_PATH.is_file():
        pytest.skip("this installation has no bundled library")
    (tmp_path / _library.SYSTEM_NAME).symlink_to(built_library)
    status, output = run_python(SHOW_PATH, LD_LIBRARY_PATH=tmp_path)
    assert status == 0, output
    assert f"loaded {_library.BUNDLED_PATH}" in output


FALLBACK = """
    from pathlib import Path
    from patterna import _library
    _library.BUNDLED_PATH = Path("/nonexistent/libpatterna.so")  # as if not bundled
""" + SHOW_PATH


def test_loader_path_is_the_last_resort(tmp_path, built_library):
    (tmp_path / _library.SYSTEM_NAME).symlink_to(built_library)
    status, output = run_python(FALLBACK, LD_LIBRARY_PATH=tmp_path)
    assert status == 0, output
    assert f"loaded {_library.SYSTEM_NAME}" in output and "fields (3, 4)" in output


def test_no_library_anywhere_is_explained(tmp_path):
    status, output = run_python(FALLBACK, LD_LIBRARY_PATH=tmp_path)
    assert status != 0
    assert "LibraryError" in output and "cannot find the patterna library" in output


@pytest.mark.parametrize("number, accepted", [
    (10100, True), (10101, True), (10900, True),
    (10000, False), (20100, False), (100, False),
])
def test_version_check(number, accepted):
    version = _library.split_version(number)
    if accepted:
        _library.check_version(version, "lib")
    else:
        with pytest.raises(patterna.LibraryError, match=r"needs 1\.1"):
            _library.check_version(version, "lib")


def test_loaded_version_is_the_headers():
    header = (REPO / "include" / "patterna.h").read_text()
    spelled = [line.split()[2] for line in header.splitlines()
               if line.startswith("#define PATTERNA_VERSION_STRING")]
    assert spelled == [f'"{patterna.library_version()}"']
    assert patterna.__version__ == patterna.library_version()


def build_wheel(tmp_path, bundle):
    """Builds a wheel from a copy of the package's sources, as pip does."""
    source = tmp_path / "source"
    shutil.copytree(PYTHON_DIR, source / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    shutil.copytree(REPO / "include", source / "include")
    shutil.copytree(REPO / "presets", source / "presets")
    env = dict(os.environ)
    env.pop("PATTERNA_BUNDLE_LIBRARY", None)
    if bundle is not None:
        env["PATTERNA_BUNDLE_LIBRARY"] = str(bundle)
    done = subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-index",
         "--no-deps", "--wheel-dir", str(tmp_path / "wheels"), str(source / "python")],
        env=env, capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stdout + done.stderr
    (wheel,) = (tmp_path / "wheels").glob("*.whl")
    return wheel


def wheel_files(wheel):
    import zipfile

    with zipfile.ZipFile(wheel) as archive:
        return set(archive.namelist())


def test_wheel_with_the_library_carries_a_platform_tag(tmp_path, built_library):
    import sysconfig

    wheel = build_wheel(tmp_path, built_library)
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    assert wheel.name == f"patterna-{patterna.__version__}-py3-none-{platform}.whl"
    assert "patterna/libpatterna.so" in wheel_files(wheel)


def test_wheel_without_the_library_is_pure(tmp_path):
    wheel = build_wheel(tmp_path, None)
    assert wheel.name == f"patterna-{patterna.__version__}-py3-none-any.whl"
    files = wheel_files(wheel)
    assert "patterna/_version.py" in files and "patterna/libpatterna.so" not in files


def test_wheel_metadata_names_licence_and_classifiers(tmp_path):
    import email
    import zipfile

    wheel = build_wheel(tmp_path, None)
    with zipfile.ZipFile(wheel) as archive:
        (name,) = [n for n in archive.namelist() if n.endswith(".dist-info/METADATA")]
        metadata = email.message_from_bytes(archive.read(name))
    assert metadata["Name"] == "patterna" and metadata["Version"] == patterna.__version__
    assert metadata["License"] == "MIT"
    classifiers = metadata.get_all("Classifier")
    assert "License :: OSI Approved :: MIT License" in classifiers
    assert any(c.startswith("Topic :: Scientific/Engineering") for c in classifiers)
    assert metadata["Requires-Python"] == ">=3.9"
    assert set(metadata.get_all("Provides-Extra")) == {"pictures", "progress", "measures", "atlas",
                                                       "cluster"}
    assert metadata.get_all("Requires-Dist")[0] == "numpy"


@pytest.mark.parametrize("arguments, status, wanted", [
    (["--version"], 0, [f"patterna {patterna.__version__} (library {patterna.library_version()})"]),
    (["info"], 0, ["library version  " + patterna.library_version(), "threads ", "vector form",
                   "linear analysis  yes"]),
    ([], 2, ["usage:"]),
    (["nonsense"], 2, ["invalid choice"]),
])
def test_module_command_line(arguments, status, wanted):
    done = subprocess.run([sys.executable, "-m", "patterna", *arguments], capture_output=True,
                          text=True, timeout=60, cwd="/")
    assert done.returncode == status, done.stderr
    for text in wanted:
        assert text in done.stdout + done.stderr, (text, done.stdout, done.stderr)
    if arguments == ["info"]:
        assert patterna.library_path() in done.stdout


def test_module_command_line_without_a_library(tmp_path):
    status, output = run_python("""
        import sys
        from patterna.__main__ import main
        sys.exit(main(["info"]))
    """, PATTERNA_LIBRARY=tmp_path / "missing.so")
    assert status == 1 and "cannot load the patterna library" in output


def test_the_python_benchmark_runs():
    # bench/python_bench.py, briefly, so that a change of the package that
    # breaks it is seen here; its figures are for bench/README.md, not checked.
    done = subprocess.run([sys.executable, str(REPO / "bench" / "python_bench.py"), "--rounds", "1",
                           "--side", "16", "--frames", "2", "--step-calls", "50", "--json"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    figures = json.loads(done.stdout)
    assert {"Model.step()", "Line.step()", "Model.fields(out=(u, v))",
            "run(record=(u, v)), a frame beyond its step"} <= set(figures)
    assert all(seconds > 0 for name, seconds in figures.items() if "beyond" not in name)


def test_a_library_without_the_optional_functions(monkeypatch):
    # A library of this interface that lacks the functions the package
    # may do without: models are made and stepped; what needs the missing
    # ones raises LibraryError naming the function.
    import ctypes

    optional = set(_library._OPTIONAL_SIGNATURES)
    real = ctypes.CDLL(patterna.library_path())  # function objects of its own

    class Partial:
        def __getattr__(self, name):
            if name in optional:
                raise AttributeError(name)
            return getattr(real, name)

    partial = _library.Library(Partial(), "partial")
    assert sorted(partial.missing) == sorted(optional)
    monkeypatch.setattr(_library, "_library", partial)
    settings = patterna.Preset.load("rings").settings
    with patterna.Model(settings) as model:
        model.seed(3)
        model.step(2)
        model.line.step(1)
        assert model.calls == 2 and model.fields()[0].shape == model.shape
        for needs in (lambda: model.seed_preset("rings"), model.linear_report,
                      lambda: patterna.linear_analysis(settings)):
            with pytest.raises(patterna.LibraryError, match="has no function Patterna"):
                needs()
