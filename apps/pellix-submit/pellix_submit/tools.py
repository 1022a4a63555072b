"""The programs a submission runs, by absolute path: batch tasks start in an
environment of their own, where PATH may lead elsewhere or nowhere."""

import sys
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True)
class Tools:
    python: str
    submit: str  # this program's launcher, run again by batch tasks
    run: str
    merge: str

    @classmethod
    def beside(cls, launcher):
        """pellix-run and pellix-merge from the folder the launcher is in."""
        folder = Path(launcher).resolve().parent
        return cls(python=sys.executable, submit=str(Path(launcher).resolve()),
                   run=str(folder / "pellix-run"), merge=str(folder / "pellix-merge"))

    def missing(self):
        return [p for p in (self.run, self.merge) if not Path(p).is_file()]

    def submit_command(self, *arguments):
        return [self.python, self.submit, *arguments]
