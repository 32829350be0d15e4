// Where the plug-in finds what it drives: velloway-host (of the build it was made by) and the
// folder of .8bf files, the build's own unless VELLOWAY_8BF_DIR names another.
#pragma once

#include <glib.h>

#define VELLOWAY_8BF_DIR_VARIABLE "VELLOWAY_8BF_DIR"

// The folder of .8bf files in use (not to be freed).
const char* module_folder(void);
// NAME.8bf in that folder; g_free it.
char* module_path(const char* name);
// The command that runs velloway-host, without its arguments: NULL-ended, not to be freed.
const char* const* host_command(void);
// The environment velloway-host runs in (the caller's, with the build folder named); g_strfreev it.
char** host_environment(void);
