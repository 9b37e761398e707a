"""The example notebook runs from top to bottom, headless, on the installed
package, and shows what it says it shows."""
import json
import sys

import pytest

from conftest import REPO

NOTEBOOK = REPO / "python" / "examples" / "explore.ipynb"
KERNEL = "patterna-tests"


@pytest.fixture
def kernel_of_this_python(tmp_path, monkeypatch):
    """A kernel spec that runs this interpreter (the one with the package
    installed), found before the system's "python3" one."""
    spec = tmp_path / "jupyter" / "kernels" / KERNEL
    spec.mkdir(parents=True)
    (spec / "kernel.json").write_text(json.dumps({
        "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
        "display_name": "patterna tests", "language": "python"}))
    monkeypatch.setenv("JUPYTER_PATH", str(tmp_path / "jupyter"))
    # Connection files and IPython's profile in the test's folder, not in $HOME.
    monkeypatch.setenv("JUPYTER_RUNTIME_DIR", str(tmp_path / "runtime"))
    monkeypatch.setenv("IPYTHONDIR", str(tmp_path / "ipython"))
    monkeypatch.setenv("MPLBACKEND", "module://matplotlib_inline.backend_inline")
    monkeypatch.setenv("PYDEVD_DISABLE_FILE_VALIDATION", "1")
    return KERNEL


@pytest.mark.timeout(300)
def test_notebook_runs_to_the_end(tmp_path, kernel_of_this_python):
    import nbformat
    from nbclient import NotebookClient
    from PIL import Image

    notebook = nbformat.read(NOTEBOOK, as_version=4)
    work = tmp_path / "work"
    work.mkdir()
    client = NotebookClient(notebook, timeout=240, kernel_name=kernel_of_this_python,
                            resources={"metadata": {"path": str(work)}})
    client.execute()  # raises CellExecutionError at the first cell that fails

    outputs = [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    pictures = [o for o in outputs if "image/png" in o.get("data", {})]
    # Two views of the model, the dispersion plot and the sweep.
    assert len(pictures) >= 4
    html = [o["data"]["text/html"] for o in outputs if "text/html" in o.get("data", {})]
    assert any("data:image/webp;base64," in h for h in html)
    movie = Image.open(work / "spots.webp")
    assert movie.n_frames > 10
    text = "".join(o.get("text", "") for o in outputs)
    assert "Traceback" not in text and "after 150 calls" in text

