// The hosts users run filters in, as documented by their sources and by other plug-in
// projects' notes on the closed ones: each entry sets only what differs from our own host.
#include "host_profile.h"

#include <algorithm>

namespace host {

namespace {

// The other profiles start from these same defaults, so changing one in HostProfile changes every
// profile that does not set that field.
HostProfile ours() { return HostProfile{}; }

// The C# adapter inside a free photo editor.
HostProfile psfilterpdn() {
    HostProfile p;
    p.name = "psfilterpdn";
    p.description =
        "C# adapter of a free editor: new record and new handle blocks every run, "
        "5 buffer procs, whole picture as the area";
    p.hostSig = 0x4E44502E;  // "NDP."
    p.resetsResult = true;
    p.deliversBeforeContinue = true;
    p.finishAfterFailure = true;
    p.finishAfterCancel = true;
    p.advanceAfterFinish = true;
    // The contents survive but the addresses do not, so a pointer stored inside either block is
    // stale at the next run.
    p.data = KeptBetweenRuns::CopiedBytes;
    p.parametersKept = KeptBetweenRuns::CopiedBytes;
    p.recordRebuiltEveryRun = true;
    // In order: offered, version, count, procs filled, garbage after them. Here the count of 5
    // matches the procs that are real.
    p.bufferSuite = {true, 2, 5, 5, false};
    p.zeroFilledHandles = true;
    p.areaAlwaysWholePicture = true;
    p.onFailure = OnFailure::DiscardsOutput;
    return p;
}

// The C++ host DLL, also inside a VB6 editor; what our tests saw it do through the real DLL
// agrees with this.
HostProfile pspi() {
    HostProfile p;
    p.name = "pspi";
    p.description =
        "C++ host DLL: nothing kept between runs, loop on the rects' right edges, "
        "8-bit background, no selection cases, a failing Finish ignored";
    p.hostSig = 0x7370484F;  // "spHO"
    // An empty rectangle can keep this loop going: top 5, bottom 5, right 10 has no rows, yet its
    // right edge is not zero. A module has to zero the right edges to end the run.
    p.loopWhile = LoopWhile::AnyRightNonZero;
    p.resetsResult = true;
    p.ignoresFinishResult = true;
    p.selectionCasesUnused = true;
    p.deliversBeforeContinue = true;
    p.advanceAfterFinish = true;
    p.abort = true;
    p.data = KeptBetweenRuns::Dropped;
    p.parametersKept = KeptBetweenRuns::Dropped;
    p.recordRebuiltEveryRun = true;
    p.zeroFilledHandles = true;
    p.getSizeAnswersZero = true;
    p.background8Bit = true;
    p.supportsPadding = false;
    p.onFailure = OnFailure::DiscardsOutput;
    return p;
}

HostProfile pspiVb6() {
    // Built on pspi(), so a change there reaches this profile too. A picture of 100 by 80 gets an
    // area of 99 by 79.
    HostProfile p = pspi();
    p.name = "pspi-vb6";
    p.description =
        "the C++ host DLL as a VB6 editor drives it: the area one row and one "
        "column short of the picture";
    p.areaOneShort = true;
    return p;
}

// The GIMP plug-in that hosts filters, one process per run.
HostProfile gimpPspi() {
    HostProfile p;
    p.name = "gimp-pspi";
    p.description =
        "GIMP host: no Finish after a good run, filterCase 0, only 5 buffer procs "
        "behind a larger count";
    p.hostSig = 0x504D4947;  // "PMIG"
    p.parameters = ParametersCall::WhenNoneKept;
    // A mask request left alone does not bring another Continue.
    p.loopWhile = LoopWhile::InOrOutNonEmpty;
    p.resetsResult = true;
    p.deliversBeforeContinue = true;
    // With the next line, Finish comes only after a failed Continue, so a module cannot rely on it
    // to release what a good run used.
    p.finishAfterSuccess = false;
    p.finishAfterFailure = true;
    p.data = KeptBetweenRuns::Dropped;
    // Since Parameters is sent only when no handle is kept, later runs start from this copy
    // without that call, and with a null data word.
    p.parametersKept = KeptBetweenRuns::CopiedBytes;
    p.recordRebuiltEveryRun = true;
    // The count says 8 but only the first 5 procs are real; a module that goes by the count alone
    // would call a garbage pointer.
    p.bufferSuite = {true, 2, 8, 5, true};
    p.filterCaseZero = true;
    p.inputRateZero = true;
    p.supportsPadding = false;
    p.onFailure = OnFailure::DiscardsOutput;
    return p;
}

// The Rust host library.
HostProfile rustHost() {
    HostProfile p;
    p.name = "8bf-host";
    p.description =
        "Rust host: Parameters only without a kept handle, Finish after every end, "
        "zero-filled memory, a cap of ten million Continues";
    p.hostSig = 0x3842494D;  // "8BIM"
    p.parameters = ParametersCall::WhenNoneKept;
    // finishAfterSuccess is already true by default, so these two make Finish follow every kind of
    // end.
    p.finishAfterFailure = true;
    p.finishAfterCancel = true;
    p.continueCap = 10000000;
    p.recordRebuiltEveryRun = true;
    p.zeroFilledBuffers = true;
    p.zeroFilledHandles = true;
    return p;
}

HostProfile irfanView() {
    HostProfile p;
    p.name = "irfanview";
    p.description = "IrfanView: maxSpace in kilobytes, out...Planes 0, nothing kept between runs";
    p.hostSig = 0x55503230;  // "UP20"
    p.data = KeptBetweenRuns::Dropped;
    p.parametersKept = KeptBetweenRuns::Dropped;
    // A module that takes its plane count from these fields would find none.
    p.outLayerPlanesZero = true;
    p.maxSpaceInKilobytes = true;
    return p;
}

HostProfile affinity() {
    HostProfile p;
    p.name = "affinity";
    p.description = "Affinity Photo: every proc filled in, but versions and counts 0";
    // The same signature as rustHost(), so a module cannot tell the two apart by it.
    p.hostSig = 0x3842494D;
    // All eight procs work in both suites, but a module that requires a minimum version or count
    // will turn them down.
    p.bufferSuite = {true, 0, 0, 8, false};
    p.handleSuite = {true, 0, 0, 8, false};
    return p;
}

HostProfile photoFiltre() {
    HostProfile p;
    p.name = "photofiltre";
    p.description = "PhotoFiltre: a buffer suite but no handle suite";
    // The buffer suite keeps its full default shape, so a module has to test for each suite
    // separately.
    p.handleSuite.offered = false;
    return p;
}

HostProfile photoPlus() {
    HostProfile p;
    p.name = "photoplus";
    p.description = "PhotoPlus: parameters not kept from call to call, maxSpace in kilobytes";
    // The data word is still kept by default, so only what hangs on the parameters handle is lost
    // between calls.
    p.dropsParametersEveryCall = true;
    p.maxSpaceInKilobytes = true;
    return p;
}

HostProfile paddedRows() {
    HostProfile p;
    p.name = "padded-rows";
    p.description =
        "a host that pads every delivered row beyond width x planes and numbers its "
        "buffers from 0, taking the buffers away when advanceState fails";
    // A row of 100 pixels in 3 planes takes 313 bytes instead of 300; code that steps by width
    // times planes drifts 13 bytes further off with every row.
    p.rowPadding = 13;
    // The first buffer gets the id 0, so a module cannot use 0 to mean that it has no buffer.
    p.bufferIds = BufferIds::CountFromZero;
    // After a failed advance inData and outData are null, so pointers taken from them earlier must
    // not be used again.
    p.failedAdvance = FailedAdvance::TakeBuffersAway;
    return p;
}

}  // namespace

const std::vector<HostProfile>& hostProfiles() {
    // Built once, at the first call. A profile has to be listed here to be found by name.
    static const std::vector<HostProfile> all = {ours(),        psfilterpdn(), pspi(),      pspiVb6(),
                                                 gimpPspi(),    rustHost(),    irfanView(), affinity(),
                                                 photoFiltre(), photoPlus(),   paddedRows()};
    return all;
}

const HostProfile* findHostProfile(const std::string& name) {
    const auto& all = hostProfiles();
    // The whole name must match, case included, so "pspi" does not find "pspi-vb6"; of two equal
    // names the earlier entry wins.
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const HostProfile& p) { return p.name == name; });
    // The pointer leads into the static list, which never changes, so it stays valid and the
    // caller does not free it.
    return it == all.end() ? nullptr : &*it;
}

}  // namespace host
