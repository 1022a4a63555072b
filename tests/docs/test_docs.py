"""Every example of README.md, python/README.md and docs/*.md runs as written.

Fenced blocks tagged ```sh are shell commands and blocks tagged ```python
Python snippets; both are run, in the order of their page, from a scratch
folder laid out like a checkout (examples/, python/ and build/ are links to
the source and the build, ../shared to the shared fixtures), with the build's
bin/ on PATH. The build's C++ programs and libraries may come from another
build (PELLIX_DOCS_TOOLS, e.g. the sanitized one), its Python package and
Python programs from this one. Python snippets run in the build's one Python with the build's
pellix package on its path, as pellix-python runs them. Blocks with any other
tag (```text, ```json, ...) are shown, not run. The blocks of one page share
their scratch folder, so a later block can read what an earlier one wrote.
"""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import textwrap
import unittest

SOURCE = os.environ["PELLIX_DOCS_SOURCE"]
BUILD = os.environ["PELLIX_DOCS_BUILD"]
TOOLS = os.environ.get("PELLIX_DOCS_TOOLS") or BUILD
PYTHON_PROGRAMS = ("pellix-plot", "pellix-fit", "pellix-python", "pellix-submit", "pellix-env.sh")
PYTHON = os.environ["PELLIX_DOCS_PYTHON"]
SHARED = os.environ.get("PELLIX_SHARED_DIR", "")
RUN = {"sh", "python"}
FENCE = re.compile(r"^(\s*)```(\S*)\s*$")


def pages():
    found = [os.path.join(SOURCE, "README.md"), os.path.join(SOURCE, "python", "README.md")]
    found += sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))
    return [p for p in found if os.path.exists(p)]


def blocks(path):
    """(line, tag, text) of every fenced block of the page; an unclosed one is an error."""
    found = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start, tag, body = i + 1, m.group(2), []
        i += 1
        while i < len(lines) and not FENCE.match(lines[i]):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise AssertionError(f"{path}:{start}: the block opened here is never closed")
        found.append((start, tag, textwrap.dedent("\n".join(body)) + "\n"))
        i += 1
    return found


def scratch_checkout(root):
    """A folder that looks like a checkout with its build, beside ../shared."""
    checkout = os.path.join(root, "checkout")
    os.makedirs(checkout)
    for name in ("examples", "python", "docs"):
        os.symlink(os.path.join(SOURCE, name), os.path.join(checkout, name))
    build = os.path.join(checkout, "build")
    if TOOLS == BUILD:
        os.symlink(BUILD, build)
    else:  # the programs of one build, the Python side of the other
        os.makedirs(os.path.join(build, "bin"))
        for name in os.listdir(os.path.join(TOOLS, "bin")):
            if name not in PYTHON_PROGRAMS:
                os.symlink(os.path.join(TOOLS, "bin", name), os.path.join(build, "bin", name))
        for name in PYTHON_PROGRAMS:
            if os.path.exists(os.path.join(BUILD, "bin", name)):
                os.symlink(os.path.join(BUILD, "bin", name), os.path.join(build, "bin", name))
        os.symlink(os.path.join(TOOLS, "lib"), os.path.join(build, "lib"))
        os.symlink(os.path.join(BUILD, "share"), os.path.join(build, "share"))
    if SHARED and os.path.isdir(SHARED):
        os.symlink(os.path.abspath(SHARED), os.path.join(root, "shared"))
    return checkout


class Docs(unittest.TestCase):
    def test_every_block_runs(self):
        env = dict(os.environ)
        env["PYTHONPATH"] = os.path.join(BUILD, "share", "pellix", "python")
        env.pop("PELLIX_PYTHONPATH", None)
        ran = 0
        for page in pages():
            name = os.path.relpath(page, SOURCE)
            root = tempfile.mkdtemp(prefix="pellix-docs-")
            try:
                checkout = scratch_checkout(root)
                env["PATH"] = os.path.join(checkout, "build", "bin") + os.pathsep + os.environ.get("PATH", "")
                env["MPLCONFIGDIR"] = os.path.join(root, "matplotlib")
                for line, tag, text in blocks(page):
                    if tag not in RUN:
                        continue
                    with self.subTest(block=f"{name}:{line}"):
                        if "shared/" in text and not os.path.isdir(os.path.join(root, "shared")):
                            self.skipTest(f"{name}:{line} reads the shared fixtures; set PELLIX_SHARED_DIR")
                        command = ["sh", "-e", "-c", text] if tag == "sh" else [PYTHON, "-c", text]
                        result = subprocess.run(command, cwd=checkout, env=env, capture_output=True, text=True,
                                                timeout=300)
                        ran += 1
                        self.assertEqual(result.returncode, 0,
                                         f"\n{name}:{line}: this {tag} block failed (exit {result.returncode}):\n"
                                         f"{text}--- stdout:\n{result.stdout[-3000:]}--- stderr:\n"
                                         f"{result.stderr[-3000:]}")
            finally:
                shutil.rmtree(root, ignore_errors=True)
        self.assertGreater(ran, 0, "no block ran: are README.md and docs/ there?")

    def test_blocks_are_parsed_by_their_fences(self):
        with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as f:
            f.write("text\n```sh\necho a\n```\n- item\n\n  ```python\n  print(1)\n  ```\n```text\nshown\n```\n")
        try:
            self.assertEqual(blocks(f.name), [(2, "sh", "echo a\n"), (7, "python", "print(1)\n"),
                                              (10, "text", "shown\n")])
        finally:
            os.unlink(f.name)


if __name__ == "__main__":
    unittest.main()
