// velloway-host info PLUGIN.8bf
// Prints what the module's property list says, without running any of its code.
#include <stdio.h>

#include "commands.h"
#include "filter_cases.h"
#include "module_file.h"
#include "plugin_module.h"

namespace cli {

namespace {

// A case accepted without an entry counts as plain "accepted", in step with declines, which
// refuses only an entry whose handling is not 1/1. Such an entry is still "accepted" here, with
// its numbers shown, for example "accepted (data handling 2/1)".
std::string caseVerdict(const PropertyList& list, int filterCase) {
    if (!list.acceptsCase(filterCase)) return "declined";
    const FilterCaseEntry* entry = list.caseEntry(filterCase);
    if (entry == nullptr || (entry->inputHandling == 1 && entry->outputHandling == 1)) return "accepted";
    return "accepted (data handling " + std::to_string(entry->inputHandling) + "/" +
           std::to_string(entry->outputHandling) + ")";
}

// An empty value prints the label alone, without padding, which makes it a heading for the
// indented rows that follow.
void printField(const char* label, const std::string& value) {
    if (value.empty())
        printf("%s\n", label);
    else
        printf("%-14s%s\n", label, value.c_str());
}

}  // namespace

// Whether this host can run the module is checked last, so the properties of one it cannot run are
// still printed before the command fails with the reason.
int infoCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) return report(kExitUsage, "info wants one argument, PLUGIN.8bf");
    PropertyList list;
    std::string error;
    if (!readModuleProperties(args[0], &list, &error)) return report(kExitFailed, error);

    printField("file:", args[0]);
    printField("kind:", list.hasKind ? "'" + fourCCText(list.kind) + "'" +
                                           (list.kind == kKindFilter ? " (filter)" : "")
                                     : "not given");
    printField("name:", displayText(list.name));
    printField("category:", displayText(list.category));
    printField("version:", list.hasVersion
                               ? std::to_string(list.versionMajor) + "." + std::to_string(list.versionMinor)
                               : "not given");
    printField("entry point:", list.hostEntryPoint().empty() ? std::string("none for ") + hostArchitecture()
                                                             : list.hostEntryPoint());
    // The other architecture's entry, when the module names one too.
    const std::string& other = sizeof(void*) == 8 ? list.entryPoint : list.entryPoint64;
    if (!other.empty()) printField(sizeof(void*) == 8 ? "x86 entry:" : "x64 entry:", other);
    std::string modes;
    for (int mode = 0; mode < kImageModeCount; ++mode)
        if (list.acceptsMode(mode)) modes += (modes.empty() ? "" : ", ") + std::string(imageModeName(mode));
    // A missing mode property and one that accepts no mode are different answers: "not given
    // (any)" against "none". hasModes is therefore tested before the list.
    printField("image modes:", !list.hasModes ? "not given (any)" : modes.empty() ? "none" : modes);
    // With a table the value is empty and the label becomes a heading. The case rows are printed
    // either way.
    printField("filter cases:", list.hasFilterCases ? "" : "no table (editable transparency declined)");
    for (int c = 1; c <= kFilterCaseCount; ++c)
        printf("  %d %-40s %s\n", c, filterCaseName(c), caseVerdict(list, c).c_str());

    std::vector<host::ResourceEntry> resources;
    // A failure to read the resources only leaves this section out; the exit code does not depend
    // on it.
    if (host::PluginModule::resourcesOf(args[0], &resources, &error)) {
        printField("resources:", "");
        for (const host::ResourceEntry& r : resources)
            printf("  %-14s %-20s language %u, %lu bytes\n", host::resourceTypeName(r.type).c_str(),
                   r.name.c_str(), static_cast<unsigned>(r.language), static_cast<unsigned long>(r.size));
    }

    if (!checkHostable(list, &error)) return report(kExitFailed, args[0] + ": " + error);
    return kExitOk;
}

}  // namespace cli
