// velloway-host: a filter host for the command line. Each command lives in its own source.
#include <stdio.h>
#include <string.h>

#include <new>

#include "commands.h"

namespace cli {

int report(int code, const std::string& message) {
    fprintf(stderr, "velloway-host: %s\n", message.c_str());
    return code;
}

}  // namespace cli

namespace {

struct Command {
    const char* name;
    int (*handler)(const std::vector<std::string>& args);
    const char* synopsis;
};

const Command kCommands[] = {
    {"run", cli::runCommand,
     "run PLUGIN.8bf IN OUT [--rect X,Y,W,H] [--background RRGGBB] [--protect-transparency]\n"
     "      applies the filter to IN (PNG, BMP, TGA or JPEG) and writes OUT as PNG"},
    {"info", cli::infoCommand,
     "info PLUGIN.8bf\n"
     "      prints the module's property list (name, category, version, modes, filter cases)\n"
     "      and lists its resources"},
    {"about", cli::aboutCommand,
     "about PLUGIN.8bf [--screenshot FILE.png]\n"
     "      shows the module's About box; with --screenshot saves a picture of it and closes it"},
};

void printUsage(FILE* to) {
    fprintf(to, "usage: velloway-host COMMAND ...\n");
    for (const Command& c : kCommands) fprintf(to, "  %s\n", c.synopsis);
    fprintf(to, "exit codes: 0 done, 1 failed, 2 bad arguments, 3 declined by the module\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return cli::kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        printUsage(stdout);
        return cli::kExitOk;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (name != c.name) continue;
        try {
            return c.handler(args);
        } catch (const std::bad_alloc&) {
            return cli::report(cli::kExitFailed, "out of memory");
        }
    }
    return cli::report(cli::kExitUsage, "unknown command \"" + name + "\"; try velloway-host help");
}
