"""Running a sweep: its tasks on an executor, the results into the folder."""
import concurrent.futures
import json
import multiprocessing
import sys
from pathlib import Path

from . import outputs
from .cell import run_cell, versions


class AtlasError(RuntimeError):
    """A sweep that cannot go on: a worker that cannot run it, a cell that failed."""


class _Serial:
    """Stands for running the cells in this process, one after another."""

    def shutdown(self, wait=True, cancel_futures=False):
        pass


def _is_dask_client(executor):
    return hasattr(executor, "get_executor") and hasattr(executor, "scheduler_info")


def check_dask_workers(client, wanted):
    """Refuses a cluster whose workers cannot import the package or have
    another version of it or of the library than wanted."""
    try:
        found = client.run(versions)
    except Exception as error:
        raise AtlasError(f"a worker cannot run patterna.atlas (is the package installed "
                         f"in the Python its workers run?): {error}") from None
    if not found:
        raise AtlasError("the cluster has no workers")
    for worker, theirs in sorted(found.items()):
        if theirs != wanted:
            raise AtlasError(f"worker {worker} has patterna {theirs['package']} with library "
                             f"{theirs['library']}; this sweep runs {wanted['package']} "
                             f"with library {wanted['library']}")


def _progress(total, initial, show):
    if show is None:
        show = sys.stderr.isatty()
    if not show:
        return None
    try:
        from tqdm import tqdm
    except ImportError:  # the bar is a comfort, not a need
        return None

    return tqdm(total=total, initial=initial, unit="cell", file=sys.stderr, smoothing=0.1)


def make_executor(jobs=1, scheduler=None):
    """(executor, closer): a pool of jobs spawned processes, a Dask cluster's
    executor, or running in this process."""
    if scheduler is not None:
        try:
            from distributed import Client
        except ImportError:
            raise AtlasError("--scheduler needs Dask's distributed package "
                             "(Debian: python3-distributed)") from None
        client = Client(scheduler, timeout="30s", set_as_default=False)
        return client, client.close
    if jobs > 1:
        # A fork would copy a live model and the library's threads into
        # the child: workers start as fresh interpreters.
        pool = concurrent.futures.ProcessPoolExecutor(
            max_workers=jobs, mp_context=multiprocessing.get_context("spawn"))
        return pool, lambda: pool.shutdown(wait=True, cancel_futures=True)
    return _Serial(), lambda: None


def run(sweep, out, executor=None, threads=1, resume=False, overwrite=False, progress=None):
    """Runs every cell of the sweep not yet in out/cells.jsonl on executor
    (any concurrent.futures.Executor or a distributed Client; None: this
    process), then writes the folder's files.  Returns the results in cell
    order."""
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    log_path = out / outputs.CELLS
    if log_path.exists() and not resume and not overwrite:
        raise AtlasError(f"{out} already holds a sweep: --resume finishes it, "
                         f"--overwrite starts it again")
    wanted = versions()
    tasks = sweep.tasks(threads=threads)
    keys = {task["key"] for task in tasks}
    done = outputs.read_cells(log_path, keys) if resume else {}
    # Results from another version of the library are not this sweep's.
    done = {key: r for key, r in done.items() if r.get("versions") == wanted}
    document = sweep.document()
    document["versions"] = wanted
    outputs.replace(out / outputs.SWEEP,
                    (json.dumps(document, indent=2, allow_nan=False) + "\n").encode("utf-8"))
    pending = [task for task in tasks if task["key"] not in done]
    log = outputs.CellLog(log_path, [done[task["key"]] for task in tasks if task["key"] in done])
    bar = _progress(len(tasks), len(tasks) - len(pending), progress)
    if isinstance(executor, _Serial):
        executor = None
    if _is_dask_client(executor):
        check_dask_workers(executor, wanted)
        executor = executor.get_executor()
    futures = {}
    try:
        for task, result in _results(executor, pending, futures):
            if result.get("versions") != wanted:
                raise AtlasError(f"cell {task['index']} ran on patterna "
                                 f"{result.get('versions')}, not {wanted}")
            done[task["key"]] = result
            log.append(result)
            if bar is not None:
                bar.update(1)
    finally:
        for future in futures:
            future.cancel()
        log.close()
        if bar is not None:
            bar.close()
    results = [done[task["key"]] for task in tasks]
    finish(sweep, out, results)
    return results


def _results(executor, tasks, futures):
    """(task, result) of each task as it finishes: on the executor, or one
    after another here when there is none."""
    if executor is None:
        for task in tasks:
            yield task, _checked(task, run_cell, task)
        return
    for task in tasks:
        futures[executor.submit(run_cell, task)] = task
    for future in concurrent.futures.as_completed(futures):
        task = futures[future]
        yield task, _checked(task, future.result)


def _checked(task, function, *args):
    try:
        return function(*args)
    except Exception as error:
        raise AtlasError(f"cell {task['index']} ({task['x'][0]} = {task['x'][1]}, "
                         f"{task['y'][0]} = {task['y'][1]}, seed {task['seed']}) "
                         f"failed: {type(error).__name__}: {error}") from error


def finish(sweep, out, results):
    """Writes the files made from every result: the log in cell order,
    the table and the two pictures."""
    from . import pictures

    outputs.replace(out / outputs.CELLS,
                    "".join(outputs.json_line(r) for r in results).encode("utf-8"))
    outputs.replace(out / outputs.TABLE, outputs.table(results))
    outputs.replace(out / outputs.SHEET, pictures.sheet(sweep, results))
    outputs.replace(out / outputs.CLASSES, pictures.class_map(sweep, results))
