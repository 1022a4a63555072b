"""The tables of the reconstructed objects themselves (kinematics, one row
per object), which the modules of reco_modules.py and gen_modules.py extend.
They come from CandidateTableProducer of the example library
pellix_example_object_tables (examples/object_tables/).

    import object_tables
    object_tables.add(process)
"""
import pellix.config as px

LIBRARY = "pellix_example_object_tables"


def candidate_table(src, name, doc="", extension=False, **value_maps):
    """A table of the candidates of `src`; each value map (a PSet with src,
    type "bool"/"int"/"float" and doc) keyed by them becomes a column."""
    return px.EDProducer("CandidateTableProducer",
        src=px.InputTag(src), name=px.string(name), doc=px.string(doc),
        extension=px.bool(extension), valueMaps=px.PSet(**value_maps))


def value_map(src, instance, kind, doc):
    return px.PSet(src=px.InputTag(src, instance), type=px.string(kind), doc=px.string(doc))


def add(process):
    if LIBRARY not in process.pluginLibraries:
        process.pluginLibraries = list(process.pluginLibraries) + [LIBRARY]
    process.muonTable = candidate_table("slimmedMuons", "Muon", "slimmed muons")
    process.electronTable = candidate_table("slimmedElectrons", "Electron", "slimmed electrons")
    process.photonTable = candidate_table("slimmedPhotons", "Photon", "slimmed photons")
    process.tauTable = candidate_table("slimmedTaus", "Tau", "slimmed hadronic taus")
    process.jetTable = candidate_table("slimmedJets", "Jet", "slimmed jets")
    process.isoTrackTable = candidate_table("isolatedTracks", "IsoTrack", "isolated tracks")
    process.objectTables = px.Path(process.muonTable + process.electronTable + process.photonTable
                                    + process.tauTable + process.jetTable + process.isoTrackTable)
