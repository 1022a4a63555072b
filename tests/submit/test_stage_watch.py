"""How pellix-submit, while it waits for a SLURM submission, cancels the
stages queued after one that ended with a failed task."""

import unittest

from pellix_submit.slurm import Jobs, Stage, StageWatch

DONE = "COMPLETED, exit code 0:0"
TIMEOUT = "TIMEOUT, exit code 143:0 (TimeLimit)"


class FakeSlurm:
    def __init__(self, states):
        self.states_of = states  # {job id: {task index: state}}
        self.cancelled = []

    def states(self, job_id):
        return self.states_of.get(job_id, {})

    def cancel(self, ids):
        self.cancelled.append(list(ids))


def submission():
    """A chunk array, a merge array of level 1 and the last merge."""
    return Jobs([Stage("chunks", 0, "10", [0, 1, 2]), Stage("merges", 1, "11", [0]), Stage("merges", 2, "12")])


class StageWatchTest(unittest.TestCase):
    def test_cancels_only_what_is_queued_after_a_failed_stage(self):
        cases = [
            # (squeue's ids, controller states, cancelled)
            (["10_2", "11_[0]", "12"], {"10": {0: DONE, 1: DONE}}, []),
            (["11_[0]", "12"], {"10": {0: DONE, 1: DONE, 2: DONE}}, []),
            (["11_[0]", "12"], {"10": {0: DONE, 1: TIMEOUT, 2: DONE}}, [["11", "12"]]),
            (["12"], {"10": {0: DONE, 1: DONE, 2: DONE}, "11": {0: "FAILED, exit code 1:0"}}, [["12"]]),
            (["12"], {"10": {0: DONE, 1: DONE, 2: DONE}, "11": {0: DONE}}, []),
            # Forgotten by the controller: its dependencies decide.
            (["11_[0]", "12"], {}, []),
        ]
        for active, states, cancelled in cases:
            with self.subTest(active=active, states=states):
                slurm = FakeSlurm(states)
                StageWatch(slurm, submission()).cancel_after_failure(active)
                self.assertEqual(slurm.cancelled, cancelled)

    def test_cancels_each_stage_once(self):
        slurm = FakeSlurm({"10": {0: DONE, 1: TIMEOUT, 2: DONE}})
        watch = StageWatch(slurm, submission())
        self.assertTrue(watch.cancel_after_failure(["11_[0]", "12"]))
        self.assertFalse(watch.cancel_after_failure(["12"]))
        self.assertEqual(slurm.cancelled, [["11", "12"]])


if __name__ == "__main__":
    unittest.main()
