"""The job front-end: typed parameters, the process and its JSON form."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import pellix.config as px


class TypedParameters(unittest.TestCase):
    def test_ranges_and_kinds_are_enforced(self):
        bad = [
            (px.int32, 2**31), (px.int32, 1.0), (px.int32, True),
            (px.uint32, -1), (px.uint32, 2**32), (px.int64, 2**63), (px.uint64, -1),
            (px.double, "1"), (px.double, False), (px.string, 3), (px.bool, 1),
            (px.InputTag, "a:b:c:d"), (px.InputTag, 5),
            (px.vint32, [1, "2"]), (px.vstring, 1), (px.VPSet, [px.int32(1)]),
        ]
        for kind, value in bad:
            with self.subTest(kind=kind.__name__, value=value):
                with self.assertRaises(px.ConfigurationError):
                    kind(value)
        good = [(px.int32, -2**31), (px.uint32, 2**32 - 1), (px.int64, -2**63), (px.uint64, 2**64 - 1)]
        for kind, value in good:
            self.assertEqual(kind(value).value, value)

    def test_input_tag_forms(self):
        self.assertEqual(px.InputTag("a", "b", "c").value, "a:b:c")
        self.assertEqual(px.InputTag("a", process="HLT").value, "a::HLT")
        self.assertEqual(px.InputTag("a:b:").value, "a:b")
        tag = px.InputTag("reducedEgamma:reducedEBRecHits")
        self.assertEqual((tag.label, tag.instance, tag.process), ("reducedEgamma", "reducedEBRecHits", ""))

    def test_plain_values_get_their_natural_type(self):
        m = px.EDProducer("X", a=True, b=3, c=2**40, d=0.5, e="s", f=[1, 2], g=[1, 2.5], h=["x"],
                           i=[px.PSet(x=1)])
        types = {name: p["type"] for name, p in m.to_json()["parameters"].items()}
        self.assertEqual(types, {"a": "bool", "b": "int32", "c": "int64", "d": "double", "e": "string",
                                 "f": "vint32", "g": "vdouble", "h": "vstring", "i": "VPSet"})
        with self.assertRaisesRegex(px.ConfigurationError, "empty list"):
            px.EDProducer("X", a=[])

    def test_assignment_keeps_type_and_trackiness(self):
        m = px.EDProducer("X", cut=px.untracked.double(1.0), src=px.InputTag("a"))
        m.cut = 2
        m.src = "b:c"
        self.assertEqual(m.cut, px.untracked.double(2.0))
        self.assertEqual(m.src.value, "b:c")
        with self.assertRaisesRegex(px.ConfigurationError, "parameter 'cut'"):
            m.cut = "high"

    def test_untracked_forms(self):
        self.assertFalse(px.untracked.vstring("a").tracked)
        self.assertFalse(px.untracked(px.int32(1)).tracked)
        self.assertFalse(px.untracked.PSet(a=1).tracked)
        with self.assertRaises(AttributeError):
            px.untracked.float32(1)

    def test_clone_is_independent(self):
        original = px.EDProducer("X", v=px.vint32(1), p=px.PSet(a=1))
        copy = original.clone(extra=2)
        copy.v.value.append(5)
        copy.p.a = 7
        self.assertEqual(original.v.value, [1])
        self.assertEqual(original.p.a.value, 1)
        self.assertEqual(sorted(copy.parameterNames_()), ["extra", "p", "v"])


class ProcessAndDump(unittest.TestCase):
    def make_process(self):
        process = px.Process("PELLIX")
        process.source = px.Source("SyntheticSource", numberOfEvents=px.untracked.uint32(5))
        process.vtx = px.EDProducer("VertexTableProducer", pvSrc=px.InputTag("pvs"),
                                     bins=px.vdouble(float("inf"), float("nan")))
        process.sel = px.EDFilter("Selector")
        process.out = px.OutputModule("PellixOutputModule", fileName=px.untracked.string("o.root"))
        process.p = px.Path(process.vtx + ~process.sel)
        process.e = px.EndPath(process.out)
        process.options.numberOfThreads = 2
        process.pluginLibraries = ["mine"]
        return process

    def test_json_form(self):
        job = json.loads(self.make_process().dumps())
        self.assertEqual(job["process"], "PELLIX")
        self.assertEqual(job["source"]["parameters"]["numberOfEvents"],
                         {"type": "uint32", "tracked": False, "value": 5})
        self.assertEqual([m["label"] for m in job["modules"]], ["vtx", "sel"])
        self.assertEqual([m["kind"] for m in job["modules"]], ["EDProducer", "EDFilter"])
        self.assertEqual(job["modules"][0]["parameters"]["bins"]["value"], ["inf", "nan"])
        self.assertEqual(job["outputModules"][0]["label"], "out")
        self.assertEqual(job["paths"], [{"name": "p", "modules": ["vtx", "~sel"]}])
        self.assertEqual(job["endPaths"], [{"name": "e", "modules": ["out"]}])
        self.assertEqual(job["options"], {"numberOfThreads": 2})
        self.assertEqual(job["pluginLibraries"], ["mine"])

    def test_process_rejects_what_cannot_run(self):
        process = self.make_process()
        cases = [
            lambda: setattr(process, "my_label", px.EDProducer("X")),
            lambda: setattr(process, "again", process.vtx),
            lambda: setattr(process, "source", px.EDProducer("X")),
            lambda: setattr(process, "number", 3),
            lambda: setattr(process.options, "threads", 2),
            lambda: setattr(process.options, "numberOfThreads", 0),
            lambda: ~process.vtx,
            lambda: px.Process("has space"),
        ]
        for i, case in enumerate(cases):
            with self.subTest(case=i):
                with self.assertRaises(px.ConfigurationError):
                    case()

    def test_path_names_may_hold_underscores(self):
        process = self.make_process()
        process.Flag_goodVertices = px.Path(process.vtx)
        names = [p["name"] for p in json.loads(process.dumps())["paths"]]
        self.assertIn("Flag_goodVertices", names)
        with self.assertRaises(px.ConfigurationError):
            process.Flag_2bad = px.EDProducer("X")
        with self.assertRaises(px.ConfigurationError):
            process.__setattr__("1Flag", px.Path(process.vtx))

    def test_paths_must_use_attached_modules(self):
        process = self.make_process()
        process.q = px.Path(px.EDProducer("Loose"))
        with self.assertRaisesRegex(px.ConfigurationError, "path 'q'.*not attached"):
            process.dumps()
        del process.q
        process.r = px.Path(process.out)
        with self.assertRaisesRegex(px.ConfigurationError, "'out' belongs in an EndPath"):
            process.dumps()

    def test_replacing_a_label_updates_the_paths(self):
        process = self.make_process()
        old_vtx, old_sel = process.vtx, process.sel
        process.vtx = old_vtx.clone(pvSrc="other")
        process.sel = px.EDFilter("OtherSelector")
        self.assertIsNone(old_vtx.label_())
        job = json.loads(process.dumps())
        self.assertEqual(job["modules"][0]["parameters"]["pvSrc"]["value"], "other")
        self.assertEqual(job["modules"][1]["type"], "OtherSelector")
        self.assertEqual(job["paths"], [{"name": "p", "modules": ["vtx", "~sel"]}])


class DumpCommand(unittest.TestCase):
    def run_dump(self, text, *args, beside=None):
        with tempfile.TemporaryDirectory() as tmp:
            for name, content in (beside or {}).items():
                with open(os.path.join(tmp, name), "w") as f:
                    f.write(content)
            path = os.path.join(tmp, "job.py")
            with open(path, "w") as f:
                f.write(text)
            return subprocess.run([sys.executable, "-m", "pellix.dump", path, *args],
                                  capture_output=True, text=True, env=os.environ, cwd=os.path.dirname(tmp))

    def test_a_job_imports_python_files_beside_it(self):
        fragment = "import pellix.config as px\ndef add(process):\n    process.a = px.EDProducer('A')\n"
        result = self.run_dump("import pellix.config as px\nimport fragment\np = px.Process('P')\nfragment.add(p)\n",
                               beside={"fragment.py": fragment})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["modules"][0]["type"], "A")

    def test_prints_the_job_as_json(self):
        result = self.run_dump("import sys\nimport pellix.config as px\nmine = px.Process(sys.argv[1])\n", "ARG")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["process"], "ARG")

    def test_failures_exit_non_zero_with_the_reason(self):
        cases = [
            ("x = 1\n", "defines no Process"),
            ("import pellix.config as px\na = px.Process('A')\nb = px.Process('B')\n", "several Process"),
            ("raise RuntimeError('boom')\n", "boom"),
        ]
        for text, reason in cases:
            with self.subTest(reason=reason):
                result = self.run_dump(text)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_a_job_that_exits_says_so_with_its_status(self):
        cases = [
            ("import sys\nsys.exit(3)\n", 3, "the job exited with status 3"),
            ("import sys\nsys.exit('no input given')\n", 1, "no input given"),
            ("import sys\nsys.exit(0)\n", 1, "the job exited with status 0"),
        ]
        for text, status, reason in cases:
            with self.subTest(reason=reason):
                result = self.run_dump(text)
                self.assertEqual(result.returncode, status)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
