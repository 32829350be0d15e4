#include "settings.h"

const char* module_folder(void) {
    const char* chosen = g_getenv(VELLOWAY_8BF_DIR_VARIABLE);
    return chosen != NULL && *chosen != '\0' ? chosen : VELLOWAY_DEFAULT_8BF_DIR;
}

char* module_path(const char* name) {
    char* file = g_strconcat(name, ".8bf", NULL);
    char* path = g_build_filename(module_folder(), file, NULL);
    g_free(file);
    return path;
}

const char* const* host_command(void) {
    static const char* const command[] = {"/bin/bash", VELLOWAY_HOST_SCRIPT, NULL};
    return command;
}

char** host_environment(void) {
    // The build as it is: velloway-host.sh builds nothing and runs its host in its Wine prefix.
    return g_environ_setenv(g_get_environ(), "VELLOWAY_BUILD", VELLOWAY_BUILD_DIR, TRUE);
}
