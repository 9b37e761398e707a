"""The example notebook opens as the README says: after the README's install
lines, which register the venv as the Jupyter kernel "patterna", Debian's
`jupyter nbconvert --execute` runs it from top to bottom on that kernel,
and it shows what it says it shows."""
import json
import os
import re
import shlex
import shutil
import subprocess

import pytest

from conftest import REPO

NOTEBOOK = REPO / "python" / "examples" / "explore.ipynb"
JUPYTER = "/usr/bin/jupyter"  # Debian's, not one of a venv


def readme_install_lines():
    """The commands of the README's Python install, continuation lines joined."""
    readme = (REPO / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("### Python\n"):]
    start = section.index("```sh\n") + len("```sh\n")
    block = section[start:section.index("\n```", start)]
    return [line.strip() for line in block.replace("\\\n", " ").splitlines() if line.strip()]


def ci_packages():
    """The Debian packages scripts/test-python installs."""
    script = (REPO / "scripts" / "test-python").read_text(encoding="utf-8")
    command = re.search(r"^ensure_packages (.*?)(?<!\\)$", script, re.M | re.S).group(1)
    return set(command.replace("\\\n", " ").split())


def test_ci_installs_what_the_readme_installs():
    apt = [line for line in readme_install_lines() if line.startswith("apt-get install")]
    assert len(apt) == 1
    named = set(shlex.split(apt[0])[2:])
    assert "python3-ipykernel" in named
    assert named - ci_packages() == set()


def test_the_notebook_names_the_readmes_kernel():
    install = [line for line in readme_install_lines() if "ipykernel install" in line]
    assert len(install) == 1
    words = shlex.split(install[0])
    assert "--user" in words
    kernel = words[words.index("--name") + 1]
    assert json.loads(NOTEBOOK.read_text())["metadata"]["kernelspec"]["name"] == kernel


@pytest.mark.timeout(600)
def test_notebook_runs_after_the_readme_install(tmp_path):
    if not os.access(JUPYTER, os.X_OK):
        pytest.fail(f"{JUPYTER} is missing (Debian: jupyter-nbconvert)")
    # The README's lines after the packages, up to the kernel's registration,
    # run from the repository as a reader runs them, but with a HOME of the
    # test's own, so that the user's kernel goes there and not into the
    # HOME of whoever runs the tests.
    lines = readme_install_lines()
    last = next(i for i, line in enumerate(lines) if "ipykernel install" in line)
    commands = [line for line in lines[:last + 1] if not line.startswith("apt-get ")]
    home = tmp_path / "home"
    home.mkdir()
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("JUPYTER_", "XDG_", "PATTERNA_", "IPYTHON", "MPLBACKEND",
                                   "PYTHON", "VIRTUAL_ENV"))}
    env["HOME"] = str(home)
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(commands)], cwd=REPO,
                          env=env, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    spec = json.loads((home / ".local/share/jupyter/kernels/patterna/kernel.json").read_text())
    assert spec["argv"][0] == str(REPO / "build" / "venv" / "bin" / "python")

    # A copy of the notebook, so that the files it writes land in the
    # test's folder (a kernel runs in its notebook's folder).
    work = tmp_path / "work"
    work.mkdir()
    shutil.copy(NOTEBOOK, work / "explore.ipynb")
    done = subprocess.run([JUPYTER, "nbconvert", "--to", "notebook", "--execute",
                           "--ExecutePreprocessor.timeout=300", "explore.ipynb",
                           "--output", "executed.ipynb"],
                          cwd=work, env=env, capture_output=True, text=True, timeout=500)
    assert done.returncode == 0, done.stderr
    notebook = json.loads((work / "executed.ipynb").read_text())
    assert notebook["metadata"]["kernelspec"]["name"] == "patterna"

    outputs = [o for cell in notebook["cells"] if cell["cell_type"] == "code"
               for o in cell["outputs"]]
    assert not [o for o in outputs if o["output_type"] == "error"]
    pictures = [o for o in outputs if "image/png" in o.get("data", {})]
    # Two views of the model, the dispersion plot and the sweep.
    assert len(pictures) >= 4
    html = ["".join(o["data"]["text/html"]) for o in outputs if "text/html" in o.get("data", {})]
    assert any("data:image/webp;base64," in h for h in html)
    from PIL import Image
    movie = Image.open(work / "spots.webp")
    assert movie.n_frames > 10
    text = "".join("".join(o.get("text", "")) for o in outputs)
    assert "Traceback" not in text and "after 150 calls" in text
