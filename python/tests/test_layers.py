"""The package's modules import one way: each only from its own layer or a
lower one, and no chain of imports comes back to where it started, the
imports made inside functions included."""
import ast
from pathlib import Path

import pytest

import patterna

PACKAGE = Path(patterna.__file__).resolve().parent

# Lowest first.  A module may import from its own layer and those below.
LAYERS = [
    ("private", {"errors", "_version", "_records", "_checks", "_lock", "_library"}),
    ("settings", {"settings"}),
    ("linear theory", {"linear", "stability"}),
    ("arrays in", {"live", "pictures", "recording", "measures"}),
    ("settling", {"settling"}),
    ("presets", {"preset"}),
    ("seeding", {"seeding"}),
    ("model", {"model"}),
    ("package", {"__init__"}),
    # The atlas reads the package through its public names.
    ("atlas", {"atlas", "atlas.*"}),
    ("command", {"__main__"}),
]


def module_name(path):
    parts = path.relative_to(PACKAGE).with_suffix("").parts
    if parts[-1] == "__init__" and len(parts) > 1:
        parts = parts[:-1]
    return ".".join(parts)


MODULES = {module_name(path): path for path in sorted(PACKAGE.rglob("*.py"))}


def imports_in(text, name, is_package, modules):
    """The modules of modules (dotted names inside the package, "__init__"
    for the package itself) that the source text of module name imports
    anywhere, inside functions too."""
    # The package a relative import of this module starts from.
    here = name.split(".") if is_package and name != "__init__" else name.split(".")[:-1]
    found = set()

    def add(dotted):
        # "" is the package itself, whose module is __init__.
        if dotted == "":
            found.add("__init__")
        elif dotted in modules:
            found.add(dotted)

    for node in ast.walk(ast.parse(text)):
        if isinstance(node, ast.Import):
            for alias in node.names:
                if alias.name == "patterna" or alias.name.startswith("patterna."):
                    add(alias.name[len("patterna."):] if "." in alias.name else "")
        elif isinstance(node, ast.ImportFrom):
            if node.level:
                base = here[:len(here) - (node.level - 1)] if node.level > 1 else here
                target = base + (node.module.split(".") if node.module else [])
            elif node.module == "patterna" or (node.module or "").startswith("patterna."):
                target = node.module.split(".")[1:]
            else:
                continue
            # "from . import _lock" imports the module _lock; "from patterna
            # import Model" a name of the package's __init__.
            for alias in node.names:
                submodule = ".".join(target + [alias.name])
                add(submodule if submodule in modules else ".".join(target))
    found.discard(name)
    return found


def imports_of(name):
    path = MODULES[name]
    return imports_in(path.read_text(encoding="utf-8"), name, path.name == "__init__.py", MODULES)


GRAPH = {name: imports_of(name) for name in MODULES}


def layer_of(name):
    for index, (_, members) in enumerate(LAYERS):
        if name in members or any(m.endswith(".*") and name.startswith(m[:-1]) for m in members):
            return index
    return None


SAMPLE = """
import json
import patterna
import patterna.low
from . import low, missing
from .mid import thing
from .. import top_name
from patterna import Model
from patterna.sub.leaf import x


def later():
    from .deep import y
    import patterna.late
"""
SAMPLE_MODULES = {"low", "mid", "deep", "late", "sub", "sub.leaf", "sub.mod", "sub.sibling"}


@pytest.mark.parametrize("name, is_package, found", [
    # In sub/mod.py, "." is sub (whose __init__ holds low, there being no
    # sub.low) and ".." the package.
    ("sub.mod", False, {"__init__", "sub", "low", "late", "sub.leaf"}),
    # In the package's __init__, "." is the package itself.
    ("__init__", True, {"__init__", "low", "mid", "deep", "late", "sub.leaf"}),
])
def test_the_walk_sees_imports_of_every_form(name, is_package, found):
    # Top level and inside a function, relative at each level and absolute,
    # modules and names; json and names that are no module are left out.
    assert imports_in(SAMPLE, name, is_package, SAMPLE_MODULES) == found - {name}


def test_every_module_has_a_layer():
    unplaced = sorted(name for name in MODULES if layer_of(name) is None)
    assert not unplaced, (f"modules in no layer: {unplaced}; put each in LAYERS of "
                          f"{Path(__file__).name} where its imports allow")


@pytest.mark.parametrize("name", sorted(MODULES))
def test_imports_point_down(name):
    mine = layer_of(name)
    upward = sorted(other for other in GRAPH[name]
                    if mine is not None and layer_of(other) is not None and layer_of(other) > mine)
    assert not upward, (f"{name} (layer {LAYERS[mine][0]!r}) imports from layers above it: "
                        + ", ".join(f"{o} ({LAYERS[layer_of(o)][0]!r})" for o in upward))


def test_no_import_circle():
    # Depth-first search; a module met again while it is still on the
    # path closes a circle.
    circles = []
    state = {}

    def visit(name, path):
        state[name] = "open"
        for other in sorted(GRAPH[name]):
            if state.get(other) == "open":
                circles.append(path[path.index(other):] + [other])
            elif other not in state:
                visit(other, path + [other])
        state[name] = "done"

    for name in sorted(GRAPH):
        if name not in state:
            visit(name, [name])
    assert not circles, "import circles: " + "; ".join(" -> ".join(c) for c in circles)
