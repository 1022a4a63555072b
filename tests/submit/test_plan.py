"""How pellix-submit splits events into chunks, names SLURM array tasks, and
recognises the work folder of an earlier run."""

import json
import tempfile
import unittest
from dataclasses import replace
from pathlib import Path

from pellix_submit.cli import default_work_dir
from pellix_submit.layout import SourceLayout, plan_by_events, plan_chunks, survey_source
from pellix_submit.merge import MergePlan
from pellix_submit.plan import Submission, SubmitError, WorkFolder, chunk_ranges
from pellix_submit.slurm import array_spec, sbatch_path
from pellix_submit.tools import Tools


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


class BlockAlignedChunksTest(unittest.TestCase):
    """Chunks cut only where the source starts a luminosity block."""

    def test_cuts_fall_on_block_starts_nearest_an_even_share(self):
        # (first, events, chunks, events per block) -> chunk sizes
        cases = [
            ((0, 3000, 7, 500), [500] * 6),  # blocks longer than 3000 / 7: fewer chunks
            ((0, 2000, 3, 500), [500, 1000, 500]),
            ((0, 2000, 4, 500), [500] * 4),
            ((0, 3000, 3, 700), [700, 1400, 900]),  # a block size that does not divide the events
            ((0, 1000, 3, 30), [330, 330, 340]),
            ((250, 1000, 2, 500), [250, 750]),  # starting inside a block, the first chunk ends at a block start
            ((0, 5000, 1, 500), [5000]),
        ]
        for (first, events, chunks, per_block), sizes in cases:
            with self.subTest(events=events, chunks=chunks, per_block=per_block):
                plan = plan_chunks(first, events, chunks, per_block)
                self.assertEqual([count for _, count in plan.ranges], sizes)
                self.assertEqual(plan.ranges[0][0], first)
                for (a, n), (b, _) in zip(plan.ranges, plan.ranges[1:]):
                    self.assertEqual(a + n, b)
                    self.assertEqual(b % per_block, 0, "a cut inside a block")
                self.assertFalse(plan.warning)

    def test_the_plan_says_when_there_are_fewer_chunks_than_asked(self):
        self.assertIn("6 chunks instead of 7", plan_chunks(0, 3000, 7, 500).note)
        self.assertIn("500 events", plan_chunks(0, 3000, 7, 500).note)
        self.assertEqual(plan_chunks(0, 2000, 4, 500).note, "4 chunks of whole luminosity blocks of 500 events")
        for per_block in (500, 0, None):
            self.assertEqual(plan_chunks(0, 2000, 1, per_block).note, "1 chunk: the events are not cut")

    def test_a_range_inside_one_block_is_cut_between_events_and_the_plan_says_so(self):
        for first, events, per_block in [(0, 100, 0), (0, 40, 500), (1000, 500, 500), (7, 10, 0)]:
            with self.subTest(first=first, events=events, per_block=per_block):
                plan = plan_chunks(first, events, 3, per_block)
                self.assertEqual(plan.ranges, plan_by_events(first, events, 3).ranges)
                self.assertIn(f"events {first}..{first + events - 1} are all in one luminosity block", plan.note)
                self.assertFalse(plan.warning)

    def test_a_source_that_cannot_say_is_cut_between_events_with_a_warning(self):
        plan = plan_chunks(10, 100, 4, None)
        self.assertEqual(plan.ranges, [(10, 25), (35, 25), (60, 25), (85, 25)])
        self.assertTrue(plan.warning)
        self.assertIn("cannot say where its luminosity blocks start", plan.note)


class SurveySourceTest(unittest.TestCase):
    """Reading what pellix-run --source-layout answers, here from a stand-in."""

    def survey(self, script):
        with tempfile.TemporaryDirectory() as folder:
            run = Path(folder) / "pellix-run"
            run.write_text("#!/bin/sh\n" + script)
            run.chmod(0o755)
            tools = Tools(python="python3", submit="pellix-submit", run=str(run), merge="pellix-merge")
            return survey_source(tools, "/jobs/job.py", 10, 20, ["in.lhe"], folder)

    def test_the_layout_is_read_from_the_last_line(self):
        self.assertEqual(self.survey('echo note; echo \'{"events": 20, "eventsPerLuminosityBlock": 500}\''),
                         SourceLayout(20, 500))
        self.assertEqual(self.survey('echo \'{"events": 7, "eventsPerLuminosityBlock": null}\''),
                         SourceLayout(7, None))

    def test_a_failure_gives_pellix_runs_first_error_line(self):
        for script, message in [("echo 'pellix-run: Cannot skip 10 events' >&2; echo '  at run: 1' >&2; exit 1",
                                 "Cannot skip 10 events"),
                                ("echo 'not json'", "printed 'not json', not a layout"),
                                ("exit 3", "pellix-run exited with code 3")]:
            with self.subTest(script=script):
                with self.assertRaises(SubmitError) as caught:
                    self.survey(script)
                self.assertIn(message, str(caught.exception))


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
        for indices, expected in cases:
            with self.subTest(indices=indices):
                self.assertEqual(array_spec(indices), expected)


def submission(**changes):
    base = Submission(job="/jobs/full_job.py", job_digest="ab12", events=100, chunks=4,
                      job_arguments=["in.lhe"], threads=1, directory="/data")
    return replace(base, **changes)


class SbatchPathTest(unittest.TestCase):
    """sbatch reads --output as a file name pattern."""

    def test_percent_signs_are_doubled_and_what_cannot_be_passed_is_refused(self):
        self.assertEqual(sbatch_path("/data/run%x%j%A/out.chunks", "work folder"), "/data/run%%x%%j%%A/out.chunks")
        self.assertEqual(sbatch_path(Path("/data/plain"), "work folder"), "/data/plain")
        for path, problem in (("/data/a\\b", "a backslash"), ("/data/a\nb", "a line break")):
            with self.subTest(path=path):
                with self.assertRaises(SubmitError) as caught:
                    sbatch_path(path, "work folder")
                self.assertIn(f"the work folder {path!r} holds {problem}", str(caught.exception))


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

    def test_chunks_start_at_the_first_event_asked_for(self):
        work = WorkFolder(self.path, submission(events=10, chunks=3, skip_events=100))
        self.assertEqual([(c.first, c.count) for c in work.chunks], [(100, 4), (104, 3), (107, 3)])
        self.assertEqual(work.chunks[2].name, "chunk 2 (events 107..109)")

    def test_a_rerun_of_the_same_submission_reuses_the_folder(self):
        WorkFolder(self.path, submission()).prepare()
        WorkFolder(self.path, submission()).prepare()
        self.assertEqual(WorkFolder.load(self.path).submission, submission())

    def test_a_different_submission_is_refused_naming_what_differs(self):
        WorkFolder(self.path, submission()).prepare()
        for change, field in [({"events": 200}, "events"), ({"chunks": 5}, "chunks"), ({"skip_events": 5}, "skip_events"),
                              ({"job_digest": "cd34"}, "job_digest"), ({"job_arguments": []}, "job_arguments"),
                              ({"threads": 2}, "threads")]:
            with self.subTest(field=field):
                with self.assertRaises(SubmitError) as caught:
                    WorkFolder(self.path, submission(**change)).prepare()
                self.assertIn(str(self.path), str(caught.exception))
                self.assertIn(field, str(caught.exception))

    def test_planned_ranges_decide_the_chunks_and_are_compared_only_when_the_rest_is_equal(self):
        planned = submission(events=3000, chunks=7, ranges=[[i * 500, 500] for i in range(6)])
        work = WorkFolder(self.path, planned)
        self.assertEqual([(c.first, c.count) for c in work.chunks], [(i * 500, 500) for i in range(6)])
        work.prepare()
        self.assertEqual(WorkFolder.load(self.path).chunks, work.chunks)
        for change, named in [({"ranges": [[0, 3000]]}, "ranges"), ({"events": 200, "ranges": None}, "events")]:
            with self.subTest(change=change):
                with self.assertRaises(SubmitError) as caught:
                    WorkFolder(self.path, replace(planned, **change)).prepare()
                self.assertIn(f"(it differs in: {named})", str(caught.exception))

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


class MergePlanTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.path = Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def plan(self, chunks, fan_in):
        work = WorkFolder(self.path / "out.chunks", submission(events=10000, chunks=chunks))
        return MergePlan(work, self.path / "out.root", fan_in, keep_chunks=False)

    def leaves(self, plan, path):
        """The chunk files that reach `path` through the merges."""
        made_by = {step.output: step for level in plan.levels for step in level}
        if path not in made_by:
            return [path]
        return [leaf for i in made_by[path].inputs for leaf in self.leaves(plan, i)]

    def test_every_chunk_reaches_the_output_once_in_order_through_merges_of_at_most_the_fan_in(self):
        for chunks, fan_in, levels in [(1, 100, 1), (3, 0, 1), (100, 100, 1), (101, 100, 2), (5, 2, 3),
                                       (1000, 32, 2), (1025, 32, 3), (7, 3, 2)]:
            with self.subTest(chunks=chunks, fan_in=fan_in):
                plan = self.plan(chunks, fan_in)
                self.assertEqual(len(plan.levels), levels)
                self.assertEqual(len(plan.levels[-1]), 1)
                self.assertEqual(plan.final.output, self.path / "out.root")
                chunk_files = [c.output for c in plan.work.chunks]
                self.assertEqual(self.leaves(plan, plan.final.output), chunk_files)
                for level in plan.levels:
                    for step in level:
                        self.assertGreaterEqual(len(step.inputs), 2 if chunks > 1 else 1)
                        if fan_in:
                            self.assertLessEqual(len(step.inputs), fan_in)

    def test_merges_of_a_chunk_that_runs_again_are_forgotten(self):
        plan = self.plan(5, 2)  # merge 1.0: chunks 0-1, 1.1: 2-3; 2.0: 0-3; final: 0-4
        plan.work.prepare()
        steps = [step for level in plan.levels for step in level]
        for step in steps:
            step.output.write_bytes(b"merged")
            step.marker.write_text(json.dumps(step.record()))
        self.assertTrue(all(step.is_done() for step in steps))
        plan.forget_merges_of([plan.work.chunks[3]])
        self.assertEqual([(s.level, s.index) for s in steps if s.is_done()], [(1, 0)])

    def test_a_merge_of_other_inputs_is_not_done(self):
        plan = self.plan(5, 2)
        plan.work.prepare()
        step = plan.levels[0][0]
        step.output.write_bytes(b"merged")
        step.marker.write_text(json.dumps({"output": str(step.output), "inputs": [str(step.inputs[0])]}))
        self.assertFalse(step.is_done())


class DefaultWorkDirTest(unittest.TestCase):
    def test_named_after_the_output(self):
        for output, folder in [("out.root", "out.chunks"), ("/data/run.root", "/data/run.chunks"),
                               ("merged", "merged.chunks"), ("a.b.root", "a.b.chunks")]:
            with self.subTest(output=output):
                self.assertEqual(default_work_dir(output), Path(folder))


if __name__ == "__main__":
    unittest.main()
