"""The pattern atlas: end states of a model over a plane of two settings.

    python -m patterna.atlas SWEEP.json --out DIR [--jobs N | --scheduler tcp://HOST:PORT]

From Python:

    from patterna import atlas
    sweep = atlas.load("sweep.json")
    cells = atlas.run(sweep, Path("out"), executor=None)   # an xarray Dataset

Each cell is run by run_cell(task), a pure function of plain data, so
processes and Dask workers run them as they are (run_batch(tasks) runs a
list of them in order: the unit an executor hands out).  The results go
into out/cells.zarr as they arrive (store.py).  Dask is only needed for
a Dask executor.  docs/atlas.md describes the description, the outputs
and the classes.
"""
from .cell import field_hash, run_batch, run_cell, versions
from .classify import CLASSES
from .spec import SpecError, Sweep, load, parse
from . import store
from .sweep import AtlasError, Pool, check_dask_workers, make_executor, open_dataset, run

__all__ = ["AtlasError", "CLASSES", "Pool", "open_dataset", "SpecError", "Sweep", "check_dask_workers",
           "field_hash", "load", "run_batch", "make_executor", "parse", "run", "run_cell", "versions"]
