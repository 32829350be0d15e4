// velloway-host hosts
// Lists the host profiles `run --host NAME` can play: the ways real hosts drive a filter.
#include <stdio.h>

#include "commands.h"
#include "host_profile.h"

namespace cli {

int hostsCommand(const std::vector<std::string>& args) {
    if (!args.empty()) return report(kExitUsage, "hosts takes no arguments");
    for (const host::HostProfile& p : host::hostProfiles())
        printf("%-12s %s\n", p.name.c_str(), p.description.c_str());
    return kExitOk;
}

}  // namespace cli
