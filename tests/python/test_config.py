"""The job front-end: typed parameters, the process and its JSON form."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import pellix.config as cms


class TypedParameters(unittest.TestCase):
    def test_ranges_and_kinds_are_enforced(self):
        bad = [
            (cms.int32, 2**31), (cms.int32, 1.0), (cms.int32, True),
            (cms.uint32, -1), (cms.uint32, 2**32), (cms.int64, 2**63), (cms.uint64, -1),
            (cms.double, "1"), (cms.double, False), (cms.string, 3), (cms.bool, 1),
            (cms.InputTag, "a:b:c:d"), (cms.InputTag, 5),
            (cms.vint32, [1, "2"]), (cms.vstring, 1), (cms.VPSet, [cms.int32(1)]),
        ]
        for kind, value in bad:
            with self.subTest(kind=kind.__name__, value=value):
                with self.assertRaises(cms.ConfigurationError):
                    kind(value)
        good = [(cms.int32, -2**31), (cms.uint32, 2**32 - 1), (cms.int64, -2**63), (cms.uint64, 2**64 - 1)]
        for kind, value in good:
            self.assertEqual(kind(value).value, value)

    def test_input_tag_forms(self):
        self.assertEqual(cms.InputTag("a", "b", "c").value, "a:b:c")
        self.assertEqual(cms.InputTag("a", process="HLT").value, "a::HLT")
        self.assertEqual(cms.InputTag("a:b:").value, "a:b")
        tag = cms.InputTag("reducedEgamma:reducedEBRecHits")
        self.assertEqual((tag.label, tag.instance, tag.process), ("reducedEgamma", "reducedEBRecHits", ""))

    def test_plain_values_get_their_natural_type(self):
        m = cms.EDProducer("X", a=True, b=3, c=2**40, d=0.5, e="s", f=[1, 2], g=[1, 2.5], h=["x"],
                           i=[cms.PSet(x=1)])
        types = {name: p["type"] for name, p in m.to_json()["parameters"].items()}
        self.assertEqual(types, {"a": "bool", "b": "int32", "c": "int64", "d": "double", "e": "string",
                                 "f": "vint32", "g": "vdouble", "h": "vstring", "i": "VPSet"})
        with self.assertRaisesRegex(cms.ConfigurationError, "empty list"):
            cms.EDProducer("X", a=[])

    def test_assignment_keeps_type_and_trackiness(self):
        m = cms.EDProducer("X", cut=cms.untracked.double(1.0), src=cms.InputTag("a"))
        m.cut = 2
        m.src = "b:c"
        self.assertEqual(m.cut, cms.untracked.double(2.0))
        self.assertEqual(m.src.value, "b:c")
        with self.assertRaisesRegex(cms.ConfigurationError, "parameter 'cut'"):
            m.cut = "high"

    def test_untracked_forms(self):
        self.assertFalse(cms.untracked.vstring("a").tracked)
        self.assertFalse(cms.untracked(cms.int32(1)).tracked)
        self.assertFalse(cms.untracked.PSet(a=1).tracked)
        with self.assertRaises(AttributeError):
            cms.untracked.float32(1)

    def test_clone_is_independent(self):
        original = cms.EDProducer("X", v=cms.vint32(1), p=cms.PSet(a=1))
        copy = original.clone(extra=2)
        copy.v.value.append(5)
        copy.p.a = 7
        self.assertEqual(original.v.value, [1])
        self.assertEqual(original.p.a.value, 1)
        self.assertEqual(sorted(copy.parameterNames_()), ["extra", "p", "v"])


class ProcessAndDump(unittest.TestCase):
    def make_process(self):
        process = cms.Process("PELLIX")
        process.source = cms.Source("SyntheticSource", numberOfEvents=cms.untracked.uint32(5))
        process.vtx = cms.EDProducer("VertexTableProducer", pvSrc=cms.InputTag("pvs"),
                                     bins=cms.vdouble(float("inf"), float("nan")))
        process.sel = cms.EDFilter("Selector")
        process.out = cms.OutputModule("PellixOutputModule", fileName=cms.untracked.string("o.root"))
        process.p = cms.Path(process.vtx + ~process.sel)
        process.e = cms.EndPath(process.out)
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
            lambda: setattr(process, "my_label", cms.EDProducer("X")),
            lambda: setattr(process, "again", process.vtx),
            lambda: setattr(process, "source", cms.EDProducer("X")),
            lambda: setattr(process, "number", 3),
            lambda: setattr(process.options, "threads", 2),
            lambda: setattr(process.options, "numberOfThreads", 0),
            lambda: ~process.vtx,
            lambda: cms.Process("has space"),
        ]
        for i, case in enumerate(cases):
            with self.subTest(case=i):
                with self.assertRaises(cms.ConfigurationError):
                    case()

    def test_path_names_may_hold_underscores(self):
        process = self.make_process()
        process.Flag_goodVertices = cms.Path(process.vtx)
        names = [p["name"] for p in json.loads(process.dumps())["paths"]]
        self.assertIn("Flag_goodVertices", names)
        with self.assertRaises(cms.ConfigurationError):
            process.Flag_2bad = cms.EDProducer("X")
        with self.assertRaises(cms.ConfigurationError):
            process.__setattr__("1Flag", cms.Path(process.vtx))

    def test_paths_must_use_attached_modules(self):
        process = self.make_process()
        process.q = cms.Path(cms.EDProducer("Loose"))
        with self.assertRaisesRegex(cms.ConfigurationError, "path 'q'.*not attached"):
            process.dumps()
        del process.q
        process.r = cms.Path(process.out)
        with self.assertRaisesRegex(cms.ConfigurationError, "'out' belongs in an EndPath"):
            process.dumps()

    def test_replacing_a_label_updates_the_paths(self):
        process = self.make_process()
        old_vtx, old_sel = process.vtx, process.sel
        process.vtx = old_vtx.clone(pvSrc="other")
        process.sel = cms.EDFilter("OtherSelector")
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
        fragment = "import pellix.config as cms\ndef add(process):\n    process.a = cms.EDProducer('A')\n"
        result = self.run_dump("import pellix.config as cms\nimport fragment\np = cms.Process('P')\nfragment.add(p)\n",
                               beside={"fragment.py": fragment})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["modules"][0]["type"], "A")

    def test_prints_the_job_as_json(self):
        result = self.run_dump("import sys\nimport pellix.config as cms\nmine = cms.Process(sys.argv[1])\n", "ARG")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["process"], "ARG")

    def test_failures_exit_non_zero_with_the_reason(self):
        cases = [
            ("x = 1\n", "defines no Process"),
            ("import pellix.config as cms\na = cms.Process('A')\nb = cms.Process('B')\n", "several Process"),
            ("raise RuntimeError('boom')\n", "boom"),
        ]
        for text, reason in cases:
            with self.subTest(reason=reason):
                result = self.run_dump(text)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
