// Job files: JSON read into typed sets, Python jobs through the front-end,
// and the errors that name the file and the module at fault.
#include "framework/ConfigurationError.h"
#include "framework/interface/JobDescription.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using edm::InputTag;
using edm::ParameterSet;

using pellix::test::configurationError;

namespace {

// Every type appears at least once, with the integers at the edges of their ranges: the 64-bit
// values would be rounded if they were read through a double. Infinities are strings because JSON
// has no number for them. The inner doc and x omit "tracked" and are later read as tracked, so
// that is the default. In the path, ~flt asks for the filter's negated result.
std::string const kJobJson = R"({
 "format": "pellix-job", "version": 1, "process": "PELLIX",
 "source": {"label": "source", "type": "SyntheticSource", "kind": "Source",
   "parameters": {"numberOfEvents": {"type": "uint32", "tracked": false, "value": 1000}}},
 "modules": [
  {"label": "vtx", "type": "VertexTableProducer", "kind": "EDProducer", "parameters": {
    "pvSrc": {"type": "InputTag", "tracked": true, "value": "offlineSlimmedPrimaryVertices"},
    "svCut": {"type": "string", "tracked": true, "value": "pt > 1"},
    "dlenMin": {"type": "double", "tracked": true, "value": 0.5},
    "dlenMax": {"type": "double", "tracked": true, "value": "inf"},
    "flag": {"type": "bool", "tracked": true, "value": true},
    "n32": {"type": "int32", "tracked": true, "value": -2147483648},
    "u64": {"type": "uint64", "tracked": false, "value": 18446744073709551615},
    "i64": {"type": "int64", "tracked": true, "value": -9223372036854775808},
    "ids": {"type": "vuint32", "tracked": true, "value": [1, 2]},
    "big": {"type": "vint64", "tracked": true, "value": [5000000000]},
    "bins": {"type": "vdouble", "tracked": true, "value": [0, 1.5, "-inf"]},
    "cmds": {"type": "vstring", "tracked": false, "value": ["drop *"]},
    "tags": {"type": "VInputTag", "tracked": true, "value": ["a:b:c", "d"]},
    "nested": {"type": "PSet", "tracked": true, "value": {
       "pt": {"type": "PSet", "tracked": true, "value": {"doc": {"type": "string", "value": "pt"}}}}},
    "list": {"type": "VPSet", "tracked": true, "value": [{"x": {"type": "int32", "value": 1}}, {}]}
  }},
  {"label": "flt", "type": "SomeFilter", "kind": "EDFilter", "parameters": {}}
 ],
 "outputModules": [{"label": "out", "type": "PellixOutputModule", "kind": "OutputModule",
   "parameters": {"fileName": {"type": "string", "tracked": false, "value": "out.root"}}}],
 "paths": [{"name": "Flag_p", "modules": ["vtx", "~flt"]}],
 "endPaths": [{"name": "e", "modules": ["out"]}],
 "pluginLibraries": ["libmine.so"],
 "options": {"numberOfThreads": 4, "maxEvents": 10, "wantSummary": true}
})";

// The same job written with the Python front-end.
std::string const kJobPython = R"(import pellix.config as px
process = px.Process("PELLIX")
process.source = px.Source("SyntheticSource", numberOfEvents=px.untracked.uint32(1000))
process.vtx = px.EDProducer("VertexTableProducer",
    pvSrc=px.InputTag("offlineSlimmedPrimaryVertices"),
    svCut="pt > 1",
    dlenMin=0.5,
    dlenMax=px.double(float("inf")),
    flag=True,
    n32=px.int32(-2**31),
    u64=px.untracked.uint64(2**64 - 1),
    i64=px.int64(-2**63),
    ids=px.vuint32(1, 2),
    big=[5000000000],
    bins=px.vdouble(0, 1.5, float("-inf")),
    cmds=px.untracked.vstring("drop *"),
    tags=px.VInputTag(px.InputTag("a", "b", "c"), "d"),
    nested=px.PSet(pt=px.PSet(doc=px.string("pt"))),
    list=px.VPSet(px.PSet(x=1), px.PSet()),
)
process.flt = px.EDFilter("SomeFilter")
process.out = px.OutputModule("PellixOutputModule", fileName=px.untracked.string("out.root"))
process.Flag_p = px.Path(process.vtx + ~process.flt)
process.e = px.EndPath(process.out)
process.pluginLibraries = ["libmine.so"]
process.options = px.Options(numberOfThreads=4, maxEvents=10, wantSummary=True)
)";

std::filesystem::path writeFile(pellix::test::TempDir const& dir, std::string const& name, std::string const& text) {
  auto path = dir / name;
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the path is handed to the loader.
  std::ofstream(path) << text;
  return path;
}

// Shared by the JSON and the Python test, so both forms are held to the same values. ASSERT leaves
// just this helper, not the calling test; it is used for sizes where the following lines index
// into the vector.
void expectTheReferenceJob(edm::JobDescription const& job) {
  EXPECT_EQ(job.processName, "PELLIX");
  EXPECT_EQ(job.source.type, "SyntheticSource");
  EXPECT_EQ(job.source.parameters.getUntrackedParameter<std::uint32_t>("numberOfEvents"), 1000u);
  ASSERT_EQ(job.modules.size(), 2u);
  EXPECT_EQ(job.modules[1].kind, "EDFilter");
  ParameterSet const& vtx = job.modules[0].parameters;
  EXPECT_EQ(job.modules[0].kind, "EDProducer");
  // The parameters in the job text contain no label entry; the loader has to put the module's
  // label into the set.
  EXPECT_EQ(vtx.moduleLabel(), "vtx");
  EXPECT_EQ(vtx.getParameter<InputTag>("pvSrc").label(), "offlineSlimmedPrimaryVertices");
  EXPECT_EQ(vtx.getParameter<std::string>("svCut"), "pt > 1");
  EXPECT_EQ(vtx.getParameter<double>("dlenMin"), 0.5);
  EXPECT_TRUE(std::isinf(vtx.getParameter<double>("dlenMax")));
  EXPECT_TRUE(vtx.getParameter<bool>("flag"));
  // The smallest int32, the largest uint64 and the smallest int64 must arrive exactly, without
  // wrapping or rounding.
  EXPECT_EQ(vtx.getParameter<std::int32_t>("n32"), INT32_MIN);
  EXPECT_EQ(vtx.getUntrackedParameter<std::uint64_t>("u64"), UINT64_MAX);
  EXPECT_EQ(vtx.getParameter<std::int64_t>("i64"), INT64_MIN);
  EXPECT_EQ(vtx.getParameter<std::vector<std::uint32_t>>("ids"), (std::vector<std::uint32_t>{1, 2}));
  // 5000000000 does not fit in 32 bits, so this also fails if the elements are narrowed on the
  // way.
  EXPECT_EQ(vtx.getParameter<std::vector<std::int64_t>>("big"), (std::vector<std::int64_t>{5000000000}));
  EXPECT_EQ(vtx.getParameter<std::vector<double>>("bins")[2], -INFINITY);
  EXPECT_EQ(vtx.getUntrackedParameter<std::vector<std::string>>("cmds"), (std::vector<std::string>{"drop *"}));
  EXPECT_EQ(vtx.getParameter<std::vector<InputTag>>("tags"),
            (std::vector<InputTag>{InputTag("a", "b", "c"), InputTag("d")}));
  EXPECT_EQ(vtx.getParameterSet("nested").getParameterSet("pt").getParameter<std::string>("doc"), "pt");
  EXPECT_EQ(vtx.getParameterSetVector("list").at(0).getParameter<std::int32_t>("x"), 1);
  // The empty second element has to survive as an empty set rather than being dropped from the
  // list.
  EXPECT_TRUE(vtx.getParameterSetVector("list").at(1).empty());

  ASSERT_EQ(job.outputModules.size(), 1u);
  EXPECT_EQ(job.outputModules[0].label, "out");
  EXPECT_EQ(job.outputModules[0].kind, "OutputModule");
  ASSERT_EQ(job.paths.size(), 1u);
  EXPECT_EQ(job.paths[0].name, "Flag_p");
  // The tilde is removed from the label and becomes the flag: "~flt" is stored as flt with true,
  // plain "vtx" with false.
  EXPECT_EQ(job.paths[0].entries, (std::vector<edm::PathEntry>{{"vtx", false}, {"flt", true}}));
  ASSERT_EQ(job.endPaths.size(), 1u);
  EXPECT_EQ(job.endPaths[0].entries, (std::vector<edm::PathEntry>{{"out", false}}));
  EXPECT_EQ(job.pluginLibraries, std::vector<std::string>{"libmine.so"});
  EXPECT_EQ(job.options.numberOfThreads, 4u);
  EXPECT_EQ(job.options.maxEvents, 10);
  EXPECT_TRUE(job.options.wantSummary);
  // The lookup gives a pointer into the job's own vectors, not to a copy, so it is valid only as
  // long as the job is. Output modules are found too, but the source is not, although it has a
  // label.
  EXPECT_EQ(job.findModule("out"), &job.outputModules[0]);
  EXPECT_EQ(job.findModule("source"), nullptr);
}

}  // namespace

TEST(ConfigJobLoader, ReadsEveryParameterTypeFromJson) {
  pellix::test::TempDir dir;
  auto job = edm::loadJob(writeFile(dir, "job.json", kJobJson));
  expectTheReferenceJob(job);
  EXPECT_EQ(job.file.filename(), "job.json");
  // The module label travels with the set into reading errors.
  std::string const message = configurationError([&] { job.modules[0].parameters.getParameter<double>("nope"); });
  EXPECT_NE(message.find("module 'vtx'"), std::string::npos) << message;
}

TEST(ConfigJobLoader, PythonJobGivesTheSameJobAsItsJson) {
  pellix::test::TempDir dir;
  // parseJobJson takes the text itself, so no file is needed; the second argument is the name to
  // use in errors.
  auto const fromJson = edm::parseJobJson(kJobJson, "reference");
  auto const fromPython = edm::loadJob(writeFile(dir, "job.py", kJobPython));
  expectTheReferenceJob(fromPython);
  for (std::size_t i = 0; i < fromJson.modules.size(); ++i) {
    // The Python job leaves some types to be inferred: "pt > 1", 0.5, True and [5000000000] must
    // become string, double, bool and vint64. Equality with the JSON sets shows that types and
    // tracking agree as well as values, and equal ids show that both forms give the same identity.
    EXPECT_EQ(fromPython.modules[i].parameters, fromJson.modules[i].parameters) << fromPython.modules[i].label;
    EXPECT_EQ(fromPython.modules[i].parameters.id(), fromJson.modules[i].parameters.id());
  }
  EXPECT_EQ(fromPython.source.parameters, fromJson.source.parameters);
  EXPECT_EQ(fromPython.outputModules[0].parameters, fromJson.outputModules[0].parameters);
}

TEST(ConfigJobLoader, PythonJobSeesItsArguments) {
  pellix::test::TempDir dir;
  auto path = writeFile(dir, "args.py", R"(import sys
import pellix.config as px
process = px.Process(sys.argv[1])
process.options.maxEvents = int(sys.argv[2])
)");
  edm::LoadJobOptions options;
  // These arrive in the script from sys.argv[1] onwards, as strings, which is why the job converts
  // "7" with int() itself.
  options.jobArguments = {"ARGS", "7"};
  auto job = edm::loadJob(path, options);
  EXPECT_EQ(job.processName, "ARGS");
  EXPECT_EQ(job.options.maxEvents, 7);
}

TEST(ConfigJobLoader, PythonErrorsComeBackWithTheFileName) {
  pellix::test::TempDir dir;
  // Each job fails at a different stage: while Python parses it, when an attribute name is used as
  // a label (the underscore is refused), when a value is out of range for its type, and when the
  // script ends without having made a Process. Every expected list starts with the file name, so
  // the user can tell which job is at fault.
  struct Case {
    char const* name;
    char const* text;
    std::vector<std::string> expected;
  } const cases[] = {
      {"syntax.py", "import pellix.config as px\nprocess = px.Process(\n", {"syntax.py", "SyntaxError"}},
      {"label.py",
       "import pellix.config as px\np = px.Process('P')\np.my_mod = px.EDProducer('X')\n",
       {"label.py", "configuration error", "'my_mod'", "letters and digits"}},
      {"range.py",
       "import pellix.config as px\np = px.Process('P')\np.m = px.EDProducer('X', n=px.uint32(-1))\n",
       {"range.py", "uint32", "-1"}},
      {"noprocess.py", "x = 1\n", {"noprocess.py", "defines no Process"}},
  };
  for (auto const& c : cases) {
    std::string const message = configurationError([&] { edm::loadJob(writeFile(dir, c.name, c.text)); });
    for (auto const& part : c.expected) {
      EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' not in:\n" << message;
    }
  }
  // sys.exit raises an exception inside Python, so the front-end can still report the status the
  // job asked for.
  EXPECT_NE(configurationError([&] {
              edm::loadJob(writeFile(dir, "exits.py", "import sys\nsys.exit(3)\n"));
            }).find("the job exited with status 3"),
            std::string::npos);
  // os._exit ends the interpreter at once, with no chance to print an explanation. The loader has
  // just the exit status to go on and must still produce a useful error.
  EXPECT_NE(configurationError([&] {
              edm::loadJob(writeFile(dir, "quiet.py", "import os\nos._exit(4)\n"));
            }).find("it exited with status 4, printing nothing"),
            std::string::npos);
  EXPECT_NE(configurationError([&] { edm::loadJob(dir / "absent.py"); }).find("absent.py"), std::string::npos);
  // The file exists but is empty, so the refusal has to come from its extension and not from its
  // contents or from a failed open.
  EXPECT_NE(configurationError([&] { edm::loadJob(writeFile(dir, "job.txt", "")); }).find("must end in .py"),
            std::string::npos);
}

TEST(ConfigJobLoader, JsonErrorsNameTheJobAndThePlace) {
  // Adds the process name and the closing brace, so that the body passed in holds the one mistake
  // under test.
  auto job = [](std::string const& body) { return std::string(R"({"process": "P", )") + body + "}"; };
  // Puts the parameters into a single, otherwise valid module m, so errors can be checked for both
  // the module and the parameter name.
  auto module = [&](std::string const& params) {
    return job(R"("modules": [{"label": "m", "type": "T", "kind": "EDProducer", "parameters": {)" + params + "}}]");
  };
  // A parameter set holding a set ... `levels` deep (the module's own is level 1).
  auto nested = [](int levels) {
    std::string text;
    // Each round opens one more set s, and the later loop closes its value and its entry with two
    // braces. With levels = 1 neither loop runs and n sits directly in the module's set;
    // nested(101) wraps it 100 times, one level beyond the limit.
    for (int i = 1; i < levels; ++i) text += R"("s": {"type": "PSet", "value": {)";
    text += R"("n": {"type": "int32", "value": 1})";
    for (int i = 1; i < levels; ++i) text += "}}";
    return text;
  };
  // Numeric cases sit just past an edge: 2147483648 is one more than the largest int32, and -1 is
  // one below the smallest uint32. Nested faults must give the full path, such as s.x or v[1].x
  // with a zero-based index. Path names share one namespace with module labels, and a tilde is
  // refused on anything but a filter. The 10000-level case must end in the same error as 101
  // levels, however deep the text goes.
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  } const cases[] = {
      {"{", {"not valid JSON"}},
      {R"({"modules": []})", {"'process'"}},
      {job(R"("version": 2)"), {"version 2"}},
      {job(R"("extra": 1)"), {"unknown top-level entry 'extra'"}},
      {module(R"("n": {"type": "int32", "value": 2147483648})"), {"module 'm'", "parameter 'n'", "int32 range"}},
      {module(R"("n": {"type": "uint32", "value": -1})"), {"parameter 'n'", "uint32 range"}},
      {module(R"("n": {"type": "int32", "value": 1.5})"), {"parameter 'n'", "1.5 is not an integer"}},
      {module(R"("n": {"type": "float", "value": 1})"), {"parameter 'n'", "unknown type 'float'"}},
      {module(R"("n": {"type": "bool", "value": 1})"), {"parameter 'n'", "true or false"}},
      {module(R"("n": {"value": 1})"), {"parameter 'n'", "\"type\" and \"value\""}},
      {module(R"("t": {"type": "InputTag", "value": "a:b:c:d"})"), {"parameter 't'", "more than three fields"}},
      {module(R"("s": {"type": "PSet", "value": {"x": {"type": "vint32", "value": [1, "2"]}}})"),
       {"module 'm'", "parameter 's.x'", "\"2\" is not an integer"}},
      {module(R"("v": {"type": "VPSet", "value": [{}, {"x": {"type": "double", "value": null}}]})"),
       {"parameter 'v[1].x'", "a number"}},
      {job(R"("modules": [{"label": "a_b", "type": "T", "kind": "EDProducer"}])"), {"'a_b'", "letters and digits"}},
      {job(R"("paths": [{"name": "1p", "modules": []}])"), {"path '1p'", "letters, digits and underscores"}},
      {job(R"("modules": [{"label": "a", "type": "T", "kind": "EDProducer"}, {"label": "a", "type": "T", "kind": "EDFilter"}])"),
       {"module 'a'", "used twice"}},
      {job(R"("modules": [{"label": "a", "type": "T", "kind": "Producer"}])"), {"unknown kind 'Producer'"}},
      {job(R"("paths": [{"name": "p", "modules": ["ghost"]}])"), {"path 'p'", "no module labelled 'ghost'"}},
      {job(R"("modules": [{"label": "a", "type": "T", "kind": "EDProducer"}], "paths": [{"name": "p", "modules": ["~a"]}])"),
       {"path 'p'", "not a filter"}},
      {job(R"("outputModules": [{"label": "o", "type": "T"}], "paths": [{"name": "p", "modules": ["o"]}])"),
       {"path 'p'", "belongs in an end path"}},
      {job(R"("modules": [{"label": "a", "type": "T", "kind": "EDProducer"}], "paths": [{"name": "a", "modules": []}])"),
       {"path 'a'", "already used"}},
      {job(R"("options": {"numberOfThreads": 0})"), {"options", "at least 1"}},
      {job(R"("options": {"numberOfThreads": 100000})"), {"options", "numberOfThreads must be at most 256"}},
      {job(R"("options": {"numberOfStreams": 100000})"), {"options", "numberOfStreams must be at most 256"}},
      {job(R"("options": {"threads": 2})"), {"unknown option 'threads'"}},
      {module(nested(101)), {"module 'm'", "nest deeper than 100 levels"}},
      {module(nested(10000)), {"module 'm'", "nest deeper than 100 levels"}},
  };
  for (auto const& c : cases) {
    // The text comes straight from memory; "bad.json" is just the name given for the job, and each
    // error has to repeat it.
    std::string const message = configurationError([&] { edm::parseJobJson(c.text, "bad.json"); });
    EXPECT_NE(message.find("bad.json"), std::string::npos) << message;
    for (auto const& part : c.expected) {
      EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' not in: " << message;
    }
  }
}
