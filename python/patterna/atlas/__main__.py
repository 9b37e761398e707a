"""python -m patterna.atlas SWEEP.json --out DIR: runs a sweep (also
installed as patterna-atlas)."""
import argparse
import sys
from pathlib import Path


def _arguments(argv):
    parser = argparse.ArgumentParser(
        prog="patterna-atlas",
        description="Runs a model over a plane of two settings and maps its end states.")
    parser.add_argument("spec", type=Path, metavar="SWEEP.json", help="the sweep's description (JSON)")
    parser.add_argument("--out", type=Path, required=True, metavar="DIR",
                        help="the folder of the outputs")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--jobs", type=int, default=1, metavar="N",
                       help="local processes, each with its own model (default 1: this one)")
    where.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                       help="a Dask scheduler whose workers run the cells")
    parser.add_argument("--threads", type=int, default=1, metavar="N",
                        help="library threads per cell (default 1; 0: every core)")
    parser.add_argument("--resume", action="store_true",
                        help="keep the cells already in DIR/cells.jsonl and run the rest")
    parser.add_argument("--overwrite", action="store_true",
                        help="start again in a folder that holds a sweep")
    arguments = parser.parse_args(argv)
    if arguments.jobs < 1:
        parser.error(f"--jobs must be 1 or more, got {arguments.jobs}")
    if arguments.threads < 0:
        parser.error(f"--threads must be 0 or more, got {arguments.threads}")
    if arguments.resume and arguments.overwrite:
        parser.error("--resume and --overwrite exclude each other")
    return arguments


def main(argv=None):
    from patterna.atlas import AtlasError, SpecError, load, make_executor, run

    arguments = _arguments(argv)
    try:
        sweep = load(arguments.spec)
    except SpecError as error:
        print(f"patterna-atlas: {arguments.spec}: {error}", file=sys.stderr)
        return 2
    executor = closer = None
    try:
        executor, closer = make_executor(arguments.jobs, arguments.scheduler)
        results = run(sweep, arguments.out, executor=executor, threads=arguments.threads,
                      resume=arguments.resume, overwrite=arguments.overwrite)
    except AtlasError as error:
        print(f"patterna-atlas: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"patterna-atlas: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"patterna-atlas: stopped; the finished cells are in {arguments.out}, "
              f"and --resume runs the rest", file=sys.stderr)
        return 130
    finally:
        if closer is not None:
            closer()
    counts = {}
    for result in results:
        counts[result["class"]] = counts.get(result["class"], 0) + 1
    summary = ", ".join(f"{count} {kind}" for kind, count in sorted(counts.items()))
    print(f"{len(results)} cells in {arguments.out}: {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
