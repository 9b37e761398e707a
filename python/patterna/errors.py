"""The exceptions of the package.

Bad arguments raise the built-in TypeError, ValueError or IndexError; the
classes here are for what only this package can go wrong with.
"""


class PatternaError(Exception):
    """Base of the package's own exceptions."""


class LibraryError(PatternaError):
    """The shared library cannot be found or loaded, or is of another version."""


class ModelError(PatternaError):
    """The model cannot be created: another one is live in this process."""


class ClosedModelError(ModelError):
    """A model, or a view of its memory, was used after the model was closed."""


class ModelMemoryError(ModelError, MemoryError):
    """The library could not allocate the model."""


class StabilityWarning(UserWarning):
    """dt is beyond the explicit-Euler bound of the settings: the run will blow up."""
