"""The EFT histograms of the Higgs boson samples, filled inside the job by a
TableHistogramProducer from the LHE tables and each event's fit:

    process.eft = eft_histograms("eftFit")   # the WCFit product's tag

written by the output module into the directory named after the module's
label (eft/higgsPt, eft/HT, eft/higgsPtVsHT). Each title is
"title;x-axis title;y-axis title", the 2-D map's with a fourth for its
colour: what a bin holds, the sum of its fills' weights.
"""
import pellix.config as px

HIGGS = "pdgId == 25 && status == 1"  # the outgoing Higgs boson


def eft_histograms(fit_tag, lhe_tables="lheInfoTable"):
    """A TableHistogramProducer filling TH1EFT/TH2EFT with the fit `fit_tag`
    from the tables LHE and LHEPart of the producer `lhe_tables`."""
    particles = px.InputTag(lhe_tables + ":LHEPart")
    event = px.InputTag(lhe_tables + ":LHE")
    return px.EDProducer("TableHistogramProducer",
        eftFit=px.InputTag(fit_tag),
        histograms=px.VPSet(
            px.PSet(name=px.string("higgsPt"),
                    title=px.string("Higgs boson p_{T};p_{T}(H) [GeV];sum of weights"),
                    table=particles, column=px.string("pt"), cut=px.string(HIGGS),
                    bins=px.int32(20), min=px.double(0), max=px.double(500)),
            px.PSet(name=px.string("HT"),
                    title=px.string("LHE H_{T};H_{T} [GeV];sum of weights"),
                    table=event, column=px.string("HT"),
                    bins=px.int32(25), min=px.double(0), max=px.double(1000)),
            px.PSet(name=px.string("higgsPtVsHT"),
                    title=px.string("Higgs boson p_{T} vs LHE H_{T};p_{T}(H) [GeV];H_{T} [GeV];sum of weights"),
                    table=particles, column=px.string("pt"), cut=px.string(HIGGS),
                    bins=px.int32(20), min=px.double(0), max=px.double(500),
                    yTable=event, yColumn=px.string("HT"),
                    yBins=px.int32(25), yMin=px.double(0), yMax=px.double(1000))))
