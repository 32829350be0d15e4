// velloway-host: a filter host for the command line. Each command lives in its own source.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <new>

#include "batch_worker.h"
#include "commands.h"
#include "interrupts.h"
#include "module_watch.h"
#include "system_text.h"

namespace {

struct Command {
    const char* name;
    int (*handler)(const std::vector<std::string>& args);
    const char* synopsis;
};

const Command kCommands[] = {
    {"run", cli::runCommand,
     "run PLUGIN.8bf IN OUT [--rect X,Y,W,H] [--background RRGGBB] [--protect-transparency]\n"
     "          [--timeout SECONDS] [--trace FILE] [--host NAME]\n"
     "      applies the filter to IN (PNG, BMP, TGA or JPEG) and writes OUT in the format its\n"
     "      extension names (.png, .jpg, .bmp, .tga); stops a\n"
     "      module call that lasts over SECONDS (600); --trace writes every call the module\n"
     "      made to the host; --host drives the module as the named real host does\n"
     "  run PLUGIN.8bf IN... --out-dir DIR [--format png|jpeg|bmp|tga] [--jobs N] [options]\n"
     "      writes each IN into DIR under its own name, in --format or its own format;\n"
     "      N pictures are read and written at once (as many as processors); a picture that\n"
     "      fails is reported and the rest go on (exit 1 if any failed); not with --trace"},
    {"info", cli::infoCommand,
     "info PLUGIN.8bf\n"
     "      prints the module's property list (name, category, version, modes, filter cases)\n"
     "      and lists its resources"},
    {"hosts", cli::hostsCommand,
     "hosts\n"
     "      lists the host profiles --host can name"},
    {"about", cli::aboutCommand,
     "about PLUGIN.8bf [--screenshot FILE.png]\n"
     "      shows the module's About box; with --screenshot saves a picture of it and closes it"},
};

void printUsage(FILE* to) {
    fprintf(to, "usage: velloway-host COMMAND ...\n");
    for (const Command& c : kCommands) fprintf(to, "  %s\n", c.synopsis);
    fprintf(to,
            "exit codes: 0 done, 1 failed (a file, picture or module that cannot be used, a\n"
            "module that crashed or took too long), 2 bad arguments, 3 declined by the module,\n"
            "130 cancelled (Ctrl-C: the module is asked to stop, nothing is written; a second\n"
            "Ctrl-C ends at once), 143 stopped by SIGTERM, 129 stopped by SIGHUP (either\n"
            "through tools/velloway-host.sh: ended as by Ctrl-C)\n");
}

}  // namespace

// The command line as the system holds it, in UTF-16, so that any file name arrives intact;
// inside the program every string is UTF-8.
int wmain(int argc, wchar_t** argv) {
    // Lines end with LF alone, on a console and in files alike; text reaches a console as UTF-8.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Only for a console: without one, asking for it costs Wine seconds.
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR ||
        GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR)
        SetConsoleOutputCP(CP_UTF8);
    cli::catchInterrupts();
    int stopped = 0;
    if (!cli::startClaimed(&stopped)) return stopped;
    cli::catchCrashes();
    if (argc < 2) {
        printUsage(stderr);
        return cli::kExitUsage;
    }
    const std::string name = host::narrow(argv[1]);
    if (name == "help" || name == "--help" || name == "-h") {
        printUsage(stdout);
        return cli::kExitOk;
    }
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) args.push_back(host::narrow(argv[i]));
    // Not a command of the user's: the many-picture form starts its workers with it.
    if (name == cli::kBatchWorkerCommand) return cli::batchWorkerCommand(args);
    for (const Command& c : kCommands) {
        if (name != c.name) continue;
        try {
            return c.handler(args);
        } catch (const std::bad_alloc&) {
            return cli::report(cli::kExitFailed, "out of memory" + cli::largerPicturesHint());
        }
    }
    return cli::report(cli::kExitUsage, "unknown command \"" + name + "\"; try velloway-host help");
}
