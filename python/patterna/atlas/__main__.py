"""python -m patterna.atlas SWEEP.json --out DIR: runs a sweep (also
installed as patterna-atlas)."""
import argparse
import signal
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
                        help="keep the cells already in DIR/cells.zarr and run the rest")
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


def _stop(signum, frame):
    raise KeyboardInterrupt


def _quiet_dask():
    """The command tells in one line what went wrong with a cluster; Dask's
    own log of it (tracebacks of each reconnection) would bury that line."""
    import logging

    try:
        import distributed  # noqa: F401  (sets up its loggers)
    except ImportError:
        return
    # Dask logs some errors through the logger of whichever module was
    # running (asyncio's among them): the root logger too.
    for name in ("", "distributed", "distributed.client", "distributed.comm", "tornado"):
        logging.getLogger(name).setLevel(logging.CRITICAL)


def main(argv=None):
    from patterna.atlas import AtlasError, SpecError, load, make_executor, run

    arguments = _arguments(argv)
    try:
        sweep = load(arguments.spec)
    except SpecError as error:
        print(f"patterna-atlas: {arguments.spec}: {error}", file=sys.stderr)
        return 2
    # A SIGTERM stops the command as Ctrl-C does: the pool's processes
    # end, the cells so far are kept.
    signal.signal(signal.SIGTERM, _stop)
    resume = f"the finished cells are in {arguments.out}, and --resume runs the rest"
    if arguments.scheduler:
        _quiet_dask()
    closer = None
    status = 0
    try:
        try:
            executor, closer = make_executor(arguments.jobs, arguments.scheduler)
            counts = run(sweep, arguments.out, executor=executor, threads=arguments.threads,
                         resume=arguments.resume, overwrite=arguments.overwrite, dataset=False)
        except AtlasError as error:
            print(f"patterna-atlas: {error}", file=sys.stderr)
            return 1
        except OSError as error:
            print(f"patterna-atlas: {error}; {resume}", file=sys.stderr)
            return 1
        except KeyboardInterrupt:
            print(f"patterna-atlas: stopped; {resume}", file=sys.stderr)
            status = 130
            if closer is not None:
                closer(True)
                closer = None
            return status
        finally:
            if closer is not None:
                try:
                    closer(False)
                except Exception as error:  # the cells are written; a slow close is no failure
                    print(f"patterna-atlas: closing the executor: {type(error).__name__}: "
                          f"{error}", file=sys.stderr)
    except KeyboardInterrupt:
        print(f"patterna-atlas: stopped; {resume}", file=sys.stderr)
        return 130
    summary = ", ".join(f"{count} {kind}" for kind, count in sorted(counts.items()))
    print(f"{sum(counts.values())} cells in {arguments.out}: {summary}")
    failed = counts.get("failed", 0)
    if failed:
        print(f"patterna-atlas: {failed} cells failed (their error is in the error column of "
              f"cells.csv); --resume runs them again", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
