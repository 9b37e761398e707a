"""python -m patterna: the package's version, and what it runs on.

    python -m patterna --version
    python -m patterna info
"""
import argparse
import sys
from pathlib import Path

from . import __version__, library_path, library_version, threads
from ._library import library
from .errors import LibraryError

# The vector extensions that the library's kernel forms are built for, by
# the names the kernel gives them in /proc/cpuinfo.
VECTOR_FLAGS = ("sse2", "avx2", "avx512f")


def processor():
    """(model name, the flags of VECTOR_FLAGS present) from /proc/cpuinfo, or
    (None, None) where there is none to read."""
    try:
        text = Path("/proc/cpuinfo").read_text(encoding="utf-8", errors="replace")
    except OSError:
        return None, None
    name, flags = None, set()
    for line in text.splitlines():
        key, _, value = line.partition(":")
        key = key.strip()
        if key == "model name" and name is None:
            name = value.strip()
        elif key == "flags" and not flags:
            flags = set(value.split())
    return name, [flag for flag in VECTOR_FLAGS if flag in flags]


def info(out):
    lib = library()
    name, flags = processor()
    rows = [
        ("package", f"patterna {__version__} ({Path(__file__).resolve().parent})"),
        ("library", library_path()),
        ("library version", library_version()),
        ("threads", f"{threads()} (PATTERNA_THREADS, or patterna.set_threads)"),
        ("linear analysis", "missing: " + ", ".join(lib.missing) if lib.missing else "yes"),
        ("processor", name or "unknown"),
        # The library picks its fastest kernel form from these when it loads;
        # every form gives the same bits.
        ("vector form", "the fastest the library has for: " + " ".join(flags) +
         " (the library does not name it)" if flags else "unknown"),
    ]
    width = max(len(key) for key, _ in rows)
    for key, value in rows:
        print(f"{key:<{width}}  {value}", file=out)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m patterna",
                                     description="The patterna package and its library.")
    parser.add_argument("--version", action="store_true",
                        help="print the package's and the library's versions")
    commands = parser.add_subparsers(dest="command")
    commands.add_parser("info", help="library path and version, threads, vector form")
    args = parser.parse_args(argv)
    try:
        if args.version:
            print(f"patterna {__version__} (library {library_version()})")
        elif args.command == "info":
            info(sys.stdout)
        else:
            parser.print_help()
            return 2
    except LibraryError as error:
        print(f"python -m patterna: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
