"""Job configuration API.

A job file builds one `Process`, assigns a source, modules, paths and output
modules to it as attributes, and pellix-run (through `python3 -m pellix.dump`)
turns it into JSON. Parameters are typed: `int32(3)`, `double(0.5)`,
`InputTag("label:instance")`, `vstring("a", "b")`, `PSet(...)`, `VPSet(...)`;
`untracked.<type>(...)` makes an untracked one. Plain Python values are
accepted too and get the obvious type (bool, int32, double, string, vint32,
vdouble, vstring).
"""

import builtins
import math
import re

__all__ = [
    "bool", "int32", "uint32", "int64", "uint64", "double", "string", "InputTag",
    "vint32", "vuint32", "vint64", "vuint64", "vdouble", "vstring", "VInputTag",
    "PSet", "VPSet", "untracked",
    "Source", "EDProducer", "EDFilter", "EDAnalyzer", "OutputModule",
    "Sequence", "Path", "EndPath", "Options", "Process", "ConfigurationError",
]

JSON_FORMAT_VERSION = 1
# Module labels and the process name end up inside underscore-separated
# product names, so they take letters and digits only; parameter and path
# names (Flag_goodVertices) may also hold underscores.
_PLAIN_NAME = re.compile(r"^[A-Za-z0-9]+$")
_IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class ConfigurationError(ValueError):
    """A job that cannot be run as written."""


# ---------------------------------------------------------------- parameters

class _Parameter:
    """A typed value, tracked unless made untracked."""

    type_name = None

    def __init__(self, value):
        self.value = self._check(value)
        self.tracked = True

    @classmethod
    def _check(cls, value):
        raise NotImplementedError

    def _json_value(self):
        return self.value

    def to_json(self):
        return {"type": self.type_name, "tracked": self.tracked, "value": self._json_value()}

    def copy(self):
        other = type(self).__new__(type(self))
        other.value = self._copy_value()
        other.tracked = self.tracked
        return other

    def _copy_value(self):
        return self.value

    def with_value(self, value):
        """A parameter of the same type and trackiness holding `value`."""
        other = type(self)(value)
        other.tracked = self.tracked
        return other

    def __eq__(self, other):
        return type(self) is type(other) and self.tracked == other.tracked and self.value == other.value

    def __repr__(self):
        prefix = "" if self.tracked else "untracked."
        return f"{prefix}{type(self).__name__.rstrip('_')}({self.value!r})"


def _bad(cls, value, expected):
    return ConfigurationError(f"{cls.type_name}: {value!r} is not {expected}")


class _Integer(_Parameter):
    low = high = 0

    @classmethod
    def _check(cls, value):
        if isinstance(value, builtins.bool) or not isinstance(value, int):
            raise _bad(cls, value, "an integer")
        if not cls.low <= value <= cls.high:
            raise _bad(cls, value, f"within [{cls.low}, {cls.high}]")
        return value


class bool_(_Parameter):
    type_name = "bool"

    @classmethod
    def _check(cls, value):
        if not isinstance(value, builtins.bool):
            raise _bad(cls, value, "True or False")
        return value


class int32(_Integer):
    type_name, low, high = "int32", -2**31, 2**31 - 1


class uint32(_Integer):
    type_name, low, high = "uint32", 0, 2**32 - 1


class int64(_Integer):
    type_name, low, high = "int64", -2**63, 2**63 - 1


class uint64(_Integer):
    type_name, low, high = "uint64", 0, 2**64 - 1


def _double_json(value):
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    return value


class double(_Parameter):
    type_name = "double"

    @classmethod
    def _check(cls, value):
        if isinstance(value, builtins.bool) or not isinstance(value, (int, float)):
            raise _bad(cls, value, "a number")
        return float(value)

    def _json_value(self):
        return _double_json(self.value)


class string(_Parameter):
    type_name = "string"

    @classmethod
    def _check(cls, value):
        if not isinstance(value, str):
            raise _bad(cls, value, "a string")
        return value


class InputTag(_Parameter):
    """InputTag("label"), InputTag("label", "instance", "process") or InputTag("label:instance:process")."""

    type_name = "InputTag"

    def __init__(self, label, instance=None, process=None):
        if instance is None and process is None and isinstance(label, InputTag):
            value = label.value
        elif instance is None and process is None:
            value = self._check(label)
        else:
            parts = [label, instance or "", process or ""]
            if not all(isinstance(p, str) and ":" not in p for p in parts):
                raise ConfigurationError(f"InputTag: label, instance and process must be strings without ':', got {parts!r}")
            value = self._check(":".join(parts))
        self.value = value
        self.tracked = True

    @classmethod
    def _check(cls, value):
        if isinstance(value, InputTag):
            return value.value
        if not isinstance(value, str):
            raise _bad(cls, value, "a tag string like \"label:instance:process\"")
        fields = value.split(":")
        if len(fields) > 3:
            raise _bad(cls, value, "a tag with at most three fields (label:instance:process)")
        while len(fields) > 1 and fields[-1] == "":
            fields.pop()
        return ":".join(fields)

    @property
    def label(self):
        return self.value.split(":")[0]

    @property
    def instance(self):
        fields = self.value.split(":")
        return fields[1] if len(fields) > 1 else ""

    @property
    def process(self):
        fields = self.value.split(":")
        return fields[2] if len(fields) > 2 else ""

    def with_value(self, value):
        other = InputTag(value)
        other.tracked = self.tracked
        return other


class _Vector(_Parameter):
    element = None

    def __init__(self, *values):
        if len(values) == 1 and isinstance(values[0], (list, tuple)):
            values = values[0]
        self.value = self._check(values)
        self.tracked = True

    @classmethod
    def _check(cls, values):
        if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
            raise _bad(cls, values, "a list")
        out = []
        for v in values:
            try:
                out.append(cls.element._check(v))
            except ConfigurationError as e:
                raise ConfigurationError(f"{cls.type_name}: element {v!r}: {e}") from None
        return out

    def _copy_value(self):
        return list(self.value)

    def with_value(self, value):
        other = type(self)(value)
        other.tracked = self.tracked
        return other


class vint32(_Vector):
    type_name, element = "vint32", int32


class vuint32(_Vector):
    type_name, element = "vuint32", uint32


class vint64(_Vector):
    type_name, element = "vint64", int64


class vuint64(_Vector):
    type_name, element = "vuint64", uint64


class vdouble(_Vector):
    type_name, element = "vdouble", double

    def _json_value(self):
        return [_double_json(v) for v in self.value]


class vstring(_Vector):
    type_name, element = "vstring", string


class VInputTag(_Vector):
    type_name, element = "VInputTag", InputTag


def _infer(value, where):
    """Typed parameter for a plain Python value."""
    if isinstance(value, _Parameter):
        return value
    if isinstance(value, builtins.bool):
        return bool_(value)
    if isinstance(value, int):
        return int32(value) if int32.low <= value <= int32.high else int64(value)
    if isinstance(value, float):
        return double(value)
    if isinstance(value, str):
        return string(value)
    if isinstance(value, (list, tuple)):
        items = list(value)
        if not items:
            raise ConfigurationError(f"{where}: give the type of an empty list, e.g. vstring() or vint32()")
        if all(isinstance(v, PSet) for v in items):
            return VPSet(items)
        if all(isinstance(v, str) for v in items):
            return vstring(items)
        if all(isinstance(v, int) and not isinstance(v, builtins.bool) for v in items):
            return vint32(items) if all(int32.low <= v <= int32.high for v in items) else vint64(items)
        if all(isinstance(v, (int, float)) and not isinstance(v, builtins.bool) for v in items):
            return vdouble(items)
    raise ConfigurationError(f"{where}: cannot tell the parameter type of {value!r}; use a typed value such as int32(...)")


class _ParameterHolder:
    """Named parameters, set and read as attributes."""

    def __init__(self, **params):
        object.__setattr__(self, "_params", {})
        for name, value in params.items():
            setattr(self, name, value)

    def _where(self, name):
        return f"parameter '{name}'"

    def __setattr__(self, name, value):
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        if not _IDENTIFIER.match(name):
            raise ConfigurationError(f"{self._where(name)}: names are letters, digits and underscores")
        existing = self._params.get(name)
        if isinstance(value, _Parameter):
            self._params[name] = value
        elif existing is not None:
            try:
                self._params[name] = existing.with_value(value)
            except ConfigurationError as e:
                raise ConfigurationError(f"{self._where(name)}: {e}") from None
        else:
            self._params[name] = _infer(value, self._where(name))

    def __getattr__(self, name):
        params = object.__getattribute__(self, "_params")
        if name in params:
            return params[name]
        raise AttributeError(f"{self._where(name)} is not set")

    def __delattr__(self, name):
        if name not in self._params:
            raise AttributeError(f"{self._where(name)} is not set")
        del self._params[name]

    def parameterNames_(self):
        return list(self._params)

    def _parameters_json(self):
        return {name: p.to_json() for name, p in self._params.items()}

    def _copied_params(self):
        return {name: p.copy() for name, p in self._params.items()}


class PSet(_ParameterHolder, _Parameter):
    """A nested set of parameters: PSet(a=int32(1), b=untracked.string("x"))."""

    type_name = "PSet"

    def __init__(self, **params):
        _ParameterHolder.__init__(self, **params)
        object.__setattr__(self, "tracked", True)

    @property
    def value(self):
        return self._params

    def _json_value(self):
        return self._parameters_json()

    def copy(self):
        other = PSet()
        object.__setattr__(other, "_params", self._copied_params())
        object.__setattr__(other, "tracked", self.tracked)
        return other

    def clone(self, **overrides):
        other = self.copy()
        for name, value in overrides.items():
            setattr(other, name, value)
        return other

    def with_value(self, value):
        if not isinstance(value, PSet):
            raise _bad(PSet, value, "a PSet")
        return value

    def __setattr__(self, name, value):
        if name == "tracked":
            object.__setattr__(self, name, value)
        else:
            _ParameterHolder.__setattr__(self, name, value)

    def __eq__(self, other):
        return isinstance(other, PSet) and self.tracked == other.tracked and self._params == other._params

    def __repr__(self):
        inner = ", ".join(f"{k}={v!r}" for k, v in self._params.items())
        return f"{'' if self.tracked else 'untracked.'}PSet({inner})"


class VPSet(_Vector):
    """A list of parameter sets: VPSet(PSet(...), PSet(...))."""

    type_name = "VPSet"

    @classmethod
    def _check(cls, values):
        if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
            raise _bad(cls, values, "a list of PSet")
        values = list(values)
        for v in values:
            if not isinstance(v, PSet):
                raise _bad(cls, v, "a PSet")
        return values

    def _copy_value(self):
        return [p.copy() for p in self.value]

    def _json_value(self):
        return [p._json_value() for p in self.value]


# `bool` is a parameter type here, as in job files; the module itself uses builtins.bool.
bool = bool_  # noqa: A001


class _Untracked:
    """untracked.uint32(5), or untracked(uint32(5))."""

    _types = {cls.__name__.rstrip("_"): cls for cls in (
        bool_, int32, uint32, int64, uint64, double, string, InputTag,
        vint32, vuint32, vint64, vuint64, vdouble, vstring, VInputTag, PSet, VPSet)}

    def __call__(self, parameter):
        if not isinstance(parameter, _Parameter):
            raise ConfigurationError(f"untracked(...) takes a typed parameter, not {parameter!r}")
        parameter.tracked = False
        return parameter

    def __getattr__(self, name):
        cls = self._types.get(name)
        if cls is None:
            raise AttributeError(f"untracked.{name}: no such parameter type")

        def make(*args, **kwargs):
            parameter = cls(*args, **kwargs)
            parameter.tracked = False
            return parameter

        make.__name__ = name
        return make


untracked = _Untracked()


# ---------------------------------------------------------------- modules

class _Module(_ParameterHolder):
    kind = None

    def __init__(self, type_, **params):
        if not isinstance(type_, str) or not type_:
            raise ConfigurationError(f"{self.kind}: the first argument is the plug-in name, got {type_!r}")
        object.__setattr__(self, "_type", type_)
        object.__setattr__(self, "_label", None)
        super().__init__(**params)

    def _where(self, name):
        who = f"module '{self._label}'" if self._label else f"{self.kind}('{self._type}')"
        return f"{who}, parameter '{name}'"

    @property
    def type_(self):
        return self._type

    def label_(self):
        return self._label

    def clone(self, **overrides):
        """A detached copy with some parameters replaced."""
        other = type(self)(self._type)
        object.__setattr__(other, "_params", self._copied_params())
        for name, value in overrides.items():
            setattr(other, name, value)
        return other

    def to_json(self):
        return {"label": self._label, "type": self._type, "kind": self.kind,
                "parameters": self._parameters_json()}

    # Path arithmetic: process.a + process.b, ~process.filter
    def __add__(self, other):
        return Sequence(self, other)

    def __invert__(self):
        return _Inverted(self)

    def __repr__(self):
        return f"{self.kind}({self._type!r}, label={self._label!r})"


class Source(_Module):
    kind = "Source"


class EDProducer(_Module):
    kind = "EDProducer"


class EDFilter(_Module):
    kind = "EDFilter"


class EDAnalyzer(_Module):
    kind = "EDAnalyzer"


class OutputModule(_Module):
    kind = "OutputModule"


class _Inverted:
    """A filter whose decision a path negates."""

    def __init__(self, module):
        if not isinstance(module, EDFilter):
            raise ConfigurationError(f"~ only inverts filters, not {module!r}")
        self.module = module

    def __add__(self, other):
        return Sequence(self, other)


class Sequence:
    """An ordered group of modules: Sequence(process.a, process.b) or process.a + process.b."""

    def __init__(self, *items):
        self._items = []
        for item in items:
            if isinstance(item, Sequence):
                self._items.extend(item._items)
            elif isinstance(item, (_Module, _Inverted)):
                self._items.append(item)
            else:
                raise ConfigurationError(f"{type(self).__name__}: {item!r} is not a module, ~filter or sequence")

    def __add__(self, other):
        return Sequence(self, other)

    def _replace(self, old, new):
        for i, item in enumerate(self._items):
            if item is old:
                self._items[i] = new
            elif isinstance(item, _Inverted) and item.module is old:
                self._items[i] = _Inverted(new)

    def _entries(self, owner):
        out = []
        for item in self._items:
            inverted = isinstance(item, _Inverted)
            module = item.module if inverted else item
            if module._label is None or owner._modules.get(module._label) is not module:
                raise ConfigurationError(
                    f"{owner._path_name(self)}: {module!r} is not attached to the process; assign it first "
                    f"(process.someLabel = ...)")
            out.append(("~" if inverted else "") + module._label)
        return out


class Path(Sequence):
    """Modules whose filters decide which events pass."""


class EndPath(Sequence):
    """Output modules (and analyzers) that see events accepted by the paths."""


class Options:
    """Job options: numberOfThreads, numberOfStreams (0: one per thread), maxEvents (-1: all), wantSummary."""

    _checks = {
        "numberOfThreads": lambda v: isinstance(v, int) and not isinstance(v, builtins.bool) and 1 <= v < 2**32,
        "numberOfStreams": lambda v: isinstance(v, int) and not isinstance(v, builtins.bool) and 0 <= v < 2**32,
        "maxEvents": lambda v: isinstance(v, int) and not isinstance(v, builtins.bool) and -1 <= v < 2**63,
        "wantSummary": lambda v: isinstance(v, builtins.bool),
    }

    def __init__(self, **values):
        object.__setattr__(self, "_values", {})
        for name, value in values.items():
            setattr(self, name, value)

    def __setattr__(self, name, value):
        check = self._checks.get(name)
        if check is None:
            raise ConfigurationError(f"options: unknown option '{name}' (known: {', '.join(self._checks)})")
        if not check(value):
            raise ConfigurationError(f"options: {value!r} is not a valid value for {name}")
        self._values[name] = value

    def __getattr__(self, name):
        values = object.__getattribute__(self, "_values")
        if name in values:
            return values[name]
        raise AttributeError(f"option '{name}' is not set")

    def to_json(self):
        return dict(self._values)


class Process:
    """The job: process.source, process.<label> = module, paths, options, pluginLibraries."""

    def __init__(self, name):
        if not isinstance(name, str) or not _PLAIN_NAME.match(name):
            raise ConfigurationError(f"process name {name!r} must be letters and digits only")
        object.__setattr__(self, "_name", name)
        object.__setattr__(self, "_source", None)
        object.__setattr__(self, "_modules", {})
        object.__setattr__(self, "_paths", {})
        object.__setattr__(self, "_options", Options())
        object.__setattr__(self, "_libraries", [])

    @property
    def name_(self):
        return self._name

    def __setattr__(self, name, value):
        if name == "source":
            if not isinstance(value, Source):
                raise ConfigurationError(f"process.source must be a Source, not {value!r}")
            object.__setattr__(self, "_source", value)
        elif name == "options":
            if not isinstance(value, Options):
                raise ConfigurationError("process.options must be an Options(...)")
            object.__setattr__(self, "_options", value)
        elif name == "pluginLibraries":
            if isinstance(value, str) or not all(isinstance(v, str) for v in value):
                raise ConfigurationError("process.pluginLibraries must be a list of library names or paths")
            object.__setattr__(self, "_libraries", list(value))
        elif isinstance(value, (_Module, Sequence)):
            self._attach(name, value)
        else:
            raise ConfigurationError(
                f"process.{name}: only modules, paths, source, options and pluginLibraries can be set, not {value!r}")

    def _attach(self, label, value):
        if isinstance(value, (Path, EndPath)):
            if not _IDENTIFIER.match(label):
                raise ConfigurationError(f"path '{label}' must be letters, digits and underscores")
        elif not _PLAIN_NAME.match(label):
            raise ConfigurationError(f"label '{label}' must be letters and digits only")
        if isinstance(value, Source):
            raise ConfigurationError(f"process.{label}: a Source goes to process.source")
        if isinstance(value, _Module) and value._label is not None and self._modules.get(value._label) is value:
            raise ConfigurationError(
                f"process.{label}: this module is already process.{value._label}; use .clone() for a second one")
        replaced = self._modules.get(label)
        if label in self._modules or label in self._paths:
            self.__delattr__(label)
        if isinstance(value, _Module):
            object.__setattr__(value, "_label", label)
            self._modules[label] = value
            if replaced is not None:  # paths follow the label to the new module
                for path in self._paths.values():
                    path._replace(replaced, value)
        elif isinstance(value, (Path, EndPath)):
            self._paths[label] = value
        else:
            raise ConfigurationError(f"process.{label}: a Sequence must be wrapped in Path(...) or EndPath(...)")

    def __getattr__(self, name):
        for table in ("_modules", "_paths"):
            entries = object.__getattribute__(self, table)
            if name in entries:
                return entries[name]
        if name == "source":
            return self._source
        if name == "options":
            return self._options
        if name == "pluginLibraries":
            return self._libraries
        raise AttributeError(f"process has no '{name}'")

    def __delattr__(self, name):
        if name in self._modules:
            object.__setattr__(self._modules.pop(name), "_label", None)
        elif name in self._paths:
            del self._paths[name]
        else:
            raise AttributeError(f"process has no '{name}'")

    def _path_name(self, sequence):
        for name, path in self._paths.items():
            if path is sequence:
                kind = "end path" if isinstance(path, EndPath) else "path"
                return f"{kind} '{name}'"
        return "a path"

    def to_json(self):
        """The job as pellix-run reads it (see python/README.md)."""
        modules = [m for m in self._modules.values() if not isinstance(m, OutputModule)]
        outputs = [m for m in self._modules.values() if isinstance(m, OutputModule)]
        for name, path in self._paths.items():
            if isinstance(path, Path) and not isinstance(path, EndPath):
                for item in path._items:
                    if isinstance(item, OutputModule):
                        raise ConfigurationError(f"path '{name}': output module '{item._label}' belongs in an EndPath")
        job = {
            "format": "pellix-job",
            "version": JSON_FORMAT_VERSION,
            "process": self._name,
            "source": self._source.to_json() | {"label": "source"} if self._source else None,
            "modules": [m.to_json() for m in modules],
            "outputModules": [m.to_json() for m in outputs],
            "paths": [{"name": n, "modules": p._entries(self)} for n, p in self._paths.items()
                      if not isinstance(p, EndPath)],
            "endPaths": [{"name": n, "modules": p._entries(self)} for n, p in self._paths.items()
                         if isinstance(p, EndPath)],
            "pluginLibraries": list(self._libraries),
            "options": self._options.to_json(),
        }
        if job["source"] is None:
            del job["source"]
        return job

    def dumps(self, indent=1):
        import json
        return json.dumps(self.to_json(), indent=indent, allow_nan=False)
