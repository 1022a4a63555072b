"""Turns a HepMC file (Asciiv3 or IO_GenEvent, plain or gzip-compressed)
into a columnar ROOT file with, per event, the generator particles
(GenPart, with their first mother's row and status bits), the generator
jets clustered with FastJet (GenJet, with the tau flag of the generator
job, and the wide jets GenJetAK8), the missing transverse momentum
(GenMET), the dressed leptons (GenDressedLepton), the visible hadronic tau
decays (GenVisTau) and the event weights (GenWeight).

    pellix-run examples/hepmc_job.py -- INPUT.hepmc[.gz] [OUTPUT.root]

OUTPUT.root defaults to the input's name with .hepmc, .hepmc2, .hepmc3 (and
.gz) replaced by .root, in the current folder (events.hepmc.gz ->
events.root).
"""
import pellix.config as px

from file_job import input_and_output
from object_tables import LIBRARY, candidate_table, value_map

USAGE = "usage: pellix-run examples/hepmc_job.py -- INPUT.hepmc[.gz] [OUTPUT.root]"

input_file, output_file = input_and_output(
    USAGE, (".hepmc.gz", ".hepmc2.gz", ".hepmc3.gz", ".gz", ".hepmc", ".hepmc2", ".hepmc3"))

process = px.Process("HEPMC")
process.pluginLibraries = [LIBRARY]
process.source = px.Source("HepMCSource",
    fileNames=px.untracked.vstring(input_file))

# Every particle of the record, in record order, with its first mother's
# row and its status bits (prompt, fromTauDecay, hardProcess,
# fromHardProcess, firstCopy, lastCopy).
process.genParticleTable = px.EDProducer("GenParticleTableProducer",
    src=px.InputTag("source"))

# The final-state neutrinos' summed transverse momentum; the prompt
# electrons and muons with their photons within deltaR 0.1; the visible
# part of the hadronic tau decays.
process.genMETTable = px.EDProducer("GenMETTableProducer",
    src=px.InputTag("source"))
process.genDressedLeptonTable = px.EDProducer("GenDressedLeptonTableProducer",
    src=px.InputTag("source"))
process.genVisTauTable = px.EDProducer("GenVisTauTableProducer",
    src=px.InputTag("source"))

# Anti-kt jets (R = 0.4, pT > 10 GeV) of the final-state particles but
# neutrinos, in decreasing pT, flagged when a tau is among their constituents.
process.genJets = px.EDProducer("GenJetClusterProducer",
    src=px.InputTag("source"))
process.genJetTaus = px.EDProducer("GenJetTauTaggerProducer",
    src=px.InputTag("genJets"))
process.genJetTable = candidate_table("genJets", "GenJet", "generator jets",
    hasTauAnc=value_map("genJetTaus", "", "bool", "a tau is among the constituents"))

# Wide jets: anti-kt R = 0.8 with pT > 100 GeV, of the same particles.
process.genJetsAK8 = px.EDProducer("GenJetClusterProducer",
    src=px.InputTag("source"), rParam=px.double(0.8), jetPtMin=px.double(100.0))
process.genJetAK8Table = candidate_table("genJetsAK8", "GenJetAK8", "generator jets, anti-kt R = 0.8")

# One column per event weight, named after the weight where it can be.
process.genWeightTable = px.EDProducer("GenWeightTableProducer",
    src=px.InputTag("source"))

# The run's generator counters in the Runs tree (a run table labelled
# "...Table" is kept by the output module): genEventCount,
# genEventSumw(2) of the first weight, the sum of each weight column.
process.genCounterTable = px.EDProducer("GenRunCounterProducer",
    src=px.InputTag("source"))

process.tables = px.Path(process.genParticleTable + process.genMETTable + process.genDressedLeptonTable
                         + process.genVisTauTable + process.genJets + process.genJetTaus + process.genJetTable
                         + process.genJetsAK8 + process.genJetAK8Table + process.genWeightTable
                         + process.genCounterTable)
process.out = px.OutputModule("PellixOutputModule",
    fileName=px.untracked.string(output_file))
process.end = px.EndPath(process.out)
