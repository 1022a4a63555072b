"""How pellix-submit splits events into chunks, names SLURM array tasks, and
recognises the work folder of an earlier run."""

import json
import tempfile
import unittest
from dataclasses import replace
from pathlib import Path

from pellix_submit.cli import default_work_dir
from pellix_submit.plan import Submission, SubmitError, WorkFolder, chunk_ranges
from pellix_submit.slurm import array_spec


class ChunkRangesTest(unittest.TestCase):
    def test_ranges_cover_every_event_once_with_sizes_one_apart(self):
        for events, chunks in [(1, 1), (10, 1), (10, 3), (7, 7), (20000, 4), (1001, 10), (5, 4)]:
            with self.subTest(events=events, chunks=chunks):
                ranges = chunk_ranges(events, chunks)
                self.assertEqual(len(ranges), chunks)
                expected_first = 0
                for first, count in ranges:
                    self.assertEqual(first, expected_first)
                    self.assertGreaterEqual(count, 1)
                    expected_first += count
                self.assertEqual(expected_first, events)
                sizes = [count for _, count in ranges]
                self.assertLessEqual(max(sizes) - min(sizes), 1)

    def test_larger_chunks_come_first(self):
        self.assertEqual(chunk_ranges(10, 3), [(0, 4), (4, 3), (7, 3)])


class ArraySpecTest(unittest.TestCase):
    def test_indices_become_ranges(self):
        cases = [
            ([0], "0"),
            ([0, 1, 2, 3], "0-3"),
            ([3, 1, 2], "1-3"),
            ([0, 2, 4], "0,2,4"),
            ([0, 1, 2, 5, 7, 8], "0-2,5,7-8"),
            ([9, 10, 11, 100], "9-11,100"),
        ]
        for indices, spec in cases:
            with self.subTest(indices=indices):
                self.assertEqual(array_spec(indices), spec)


def submission(**changes):
    base = Submission(job="/jobs/full_job.py", job_digest="ab12", events=100, chunks=4,
                      job_arguments=["in.lhe"], threads=1, directory="/data")
    return replace(base, **changes)


class WorkFolderTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.path = Path(self.tmp.name) / "out.chunks"

    def tearDown(self):
        self.tmp.cleanup()

    def test_chunk_files_are_named_by_zero_padded_index(self):
        names = [c.output.name for c in WorkFolder(self.path, submission(events=20000, chunks=12000)).chunks]
        self.assertEqual(names[0], "chunk-00000.root")
        self.assertEqual(names[-1], "chunk-11999.root")
        self.assertEqual(WorkFolder(self.path, submission()).chunks[3].log.name, "chunk-0003.log")

    def test_a_rerun_of_the_same_submission_reuses_the_folder(self):
        WorkFolder(self.path, submission()).prepare()
        WorkFolder(self.path, submission()).prepare()
        self.assertEqual(WorkFolder.load(self.path).submission, submission())

    def test_a_different_submission_is_refused_naming_what_differs(self):
        WorkFolder(self.path, submission()).prepare()
        for change, field in [({"events": 200}, "events"), ({"chunks": 5}, "chunks"),
                              ({"job_digest": "cd34"}, "job_digest"), ({"job_arguments": []}, "job_arguments"),
                              ({"threads": 2}, "threads")]:
            with self.subTest(field=field):
                with self.assertRaises(SubmitError) as caught:
                    WorkFolder(self.path, submission(**change)).prepare()
                self.assertIn(str(self.path), str(caught.exception))
                self.assertIn(field, str(caught.exception))

    def test_a_damaged_description_is_an_error_naming_it(self):
        self.path.mkdir()
        (self.path / "submission.json").write_text("{ not json")
        with self.assertRaises(SubmitError) as caught:
            WorkFolder(self.path, submission()).prepare()
        self.assertIn("submission.json", str(caught.exception))

    def test_a_chunk_is_done_only_with_its_marker_and_its_file(self):
        work = WorkFolder(self.path, submission())
        work.prepare()
        first, second, third = work.chunks[:3]
        first.output.write_bytes(b"file")
        first.marker.write_text(json.dumps({"index": 0}))
        second.output.write_bytes(b"left by a crash")
        third.marker.write_text(json.dumps({"index": 2}))
        self.assertEqual([c.index for c in work.pending()], [1, 2, 3])


class DefaultWorkDirTest(unittest.TestCase):
    def test_named_after_the_output(self):
        for output, folder in [("out.root", "out.chunks"), ("/data/run.root", "/data/run.chunks"),
                               ("merged", "merged.chunks"), ("a.b.root", "a.b.chunks")]:
            with self.subTest(output=output):
                self.assertEqual(default_work_dir(output), Path(folder))


if __name__ == "__main__":
    unittest.main()
