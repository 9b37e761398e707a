"""Build steps of the patterna package beyond what pyproject.toml says.

The version comes from include/patterna.h, where it is written once for the
whole project.  When PATTERNA_BUNDLE_LIBRARY names a built libpatterna.so,
a copy goes into the package, which the package then loads before any
library on the system's loader path; such a wheel holds machine code and is
tagged for this platform instead of py3-none-any.
"""
import os
import re
import shutil
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
HEADER = HERE.parent / "include" / "patterna.h"
PRESETS = HERE.parent / "presets"
BUNDLED_NAME = "libpatterna.so"


def header_version():
    try:
        text = HEADER.read_text(encoding="utf-8")
    except OSError as error:
        raise SystemExit(f"cannot read the version from {HEADER}: {error}") from error
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        match = re.search(rf"^#define PATTERNA_VERSION_{part} (\d+)$", text, re.MULTILINE)
        if match is None:
            raise SystemExit(f"{HEADER} has no PATTERNA_VERSION_{part}")
        parts.append(match.group(1))
    return ".".join(parts)


def bundled_library():
    """The library to bundle, or None; a name that is not a file is an error."""
    name = os.environ.get("PATTERNA_BUNDLE_LIBRARY", "")
    if not name:
        return None
    path = Path(name)
    if not path.is_file():
        # The build runs in python/, where a relative name would be looked up.
        raise SystemExit(f"PATTERNA_BUNDLE_LIBRARY={name}: no such file "
                         f"(give an absolute path)")
    return path


class BuildPy(build_py):
    def run(self):
        super().run()
        package = Path(self.build_lib) / "patterna"
        (package / "_version.py").write_text(
            f'"""Written by setup.py from include/patterna.h."""\n'
            f'__version__ = "{VERSION}"\n',
            encoding="utf-8",
        )
        # The shipped presets and their schema, from the one copy in presets/.
        shipped = package / "presets"
        shutil.rmtree(shipped, ignore_errors=True)
        shipped.mkdir()
        files = sorted(PRESETS.glob("*.json"))
        if not any(f.name == "preset.schema.json" for f in files) or len(files) < 2:
            raise SystemExit(f"no presets in {PRESETS}: the package is built from the repository")
        for preset in files:
            shutil.copyfile(preset, shipped / preset.name)
        target = package / BUNDLED_NAME
        if BUNDLE is not None:
            # copyfile follows the build's symbolic links to the real file.
            shutil.copyfile(BUNDLE, target)
            target.chmod(0o755)
        elif target.exists():
            # A copy left in the build folder by an earlier bundling build
            # must not slip into this pure package.
            target.unlink()


class PackageDistribution(Distribution):
    def has_ext_modules(self):
        # A bundled library is machine code, as an extension module is: the
        # package then installs where such modules go, and its wheel is
        # tagged for the platform.
        return BUNDLE is not None


class BdistWheel(bdist_wheel):
    def get_tag(self):
        python, abi, platform = super().get_tag()
        if BUNDLE is None:
            return python, abi, platform
        # The package reaches the library through ctypes, so any Python 3
        # of this platform can use the wheel.
        return "py3", "none", platform


VERSION = header_version()
BUNDLE = bundled_library()

setup(version=VERSION, distclass=PackageDistribution,
      cmdclass={"build_py": BuildPy, "bdist_wheel": BdistWheel})
