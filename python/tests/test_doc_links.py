"""Every relative link of the README and the pages in docs/ leads somewhere:
to a file of the repository and, after a '#', to a heading of that page."""
import re

import pytest

from conftest import REPO

# The tree's own pages, not those a build or an install left in it.
PAGES = sorted(p for p in [REPO / "README.md", *REPO.glob("docs/*.md"), *REPO.glob("*/README.md"),
                           *REPO.glob("*/*/README.md")]
               if p.relative_to(REPO).parts[0] not in ("build", "out", "node_modules"))
# [text](target) and ![alt](target), the target up to a space or the ")".
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^(```|~~~)")


def prose(text):
    """The page without its fenced blocks and inline code, where brackets
    are code, not links."""
    lines, fenced = [], False
    for line in text.splitlines():
        if FENCE.match(line.lstrip()):
            fenced = not fenced
            continue
        if not fenced and not line.startswith("    "):
            lines.append(re.sub(r"`[^`]*`", "", line))
    return "\n".join(lines)


def anchors(text):
    """The anchors a Markdown renderer gives the page's headings: lower case,
    punctuation dropped, spaces as hyphens, a repeated one numbered."""
    seen, found = {}, set()
    fenced = False
    for line in text.splitlines():
        if FENCE.match(line.lstrip()):
            fenced = not fenced
        if fenced or not re.match(r"#{1,6} ", line):
            continue
        title = line.lstrip("#").strip().replace("`", "").lower()
        slug = re.sub(r"[^\w\- ]", "", title).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def test_the_pages_are_found():
    names = {p.relative_to(REPO).as_posix() for p in PAGES}
    assert {"README.md", "docs/c-interface.md", "docs/python.md", "docs/viewer.md"} <= names


@pytest.mark.parametrize("page", PAGES, ids=lambda p: p.relative_to(REPO).as_posix())
def test_relative_links_resolve(page):
    text = page.read_text(encoding="utf-8")
    broken = []
    for target in LINK.findall(prose(text)):
        if re.match(r"[a-z][a-z0-9+.-]*:", target):  # http:, https:, mailto:
            continue
        path, _, anchor = target.partition("#")
        linked = (page.parent / path).resolve() if path else page
        if not linked.exists():
            broken.append(f"{target}: no such file")
        elif anchor and linked.suffix == ".md" and anchor not in anchors(
                linked.read_text(encoding="utf-8")):
            broken.append(f"{target}: no such heading")
    assert not broken, f"{page.relative_to(REPO)}: {broken}"


@pytest.mark.parametrize("heading, anchor", [
    ("## The linear theory: why a setting gives spots, nothing or a checkerboard",
     "the-linear-theory-why-a-setting-gives-spots-nothing-or-a-checkerboard"),
    ("## Documentation, by reader", "documentation-by-reader"),
    ("### `PatternaSeedShape` and the band", "patternaseedshape-and-the-band"),
])
def test_anchors_follow_the_renderers_rule(heading, anchor):
    assert anchors(heading) == {anchor}
    assert anchors(f"{heading}\n{heading}") == {anchor, f"{anchor}-1"}
