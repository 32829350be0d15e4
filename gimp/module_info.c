/*
 * Runs velloway-host info on a module, turns the printed property list into flags for image modes
 * and filter cases, and derives from them the GIMP image types and the choice of transparency
 * case. The last two only read a ModuleInfo, so parsing must have succeeded first.
 */
#include "module_info.h"

#include <stdlib.h>
#include <string.h>

#include "host_process.h"

gboolean module_info_parse(const char* text, ModuleInfo* info) {
    memset(info, 0, sizeof *info);
    gboolean modes_seen = FALSE, cases_seen = FALSE;
    char** lines = g_strsplit(text, "\n", -1);
    for (char** l = lines; *l != NULL; ++l) {
        const char* line = *l;
        if (g_str_has_prefix(line, "image modes:")) {
            modes_seen = TRUE;
            /* A list that gives no modes counts as taking both. */
            const gboolean any = strstr(line, "not given") != NULL;
            info->rgb = any || strstr(line, "RGB") != NULL;
            info->grey = any || strstr(line, "Grayscale") != NULL;
        } else if (line[0] == ' ' && line[1] == ' ' && line[2] >= '1' && line[2] <= '7' && line[3] == ' ') {
            cases_seen = TRUE;
            /* The digit is the index: the line for case 4 sets accepts[4]. Cases without a line
               stay FALSE from the memset. */
            info->accepts[line[2] - '0'] = strstr(line, " accepted") != NULL;
        }
    }
    g_strfreev(lines);
    return modes_seen && cases_seen;
}

gboolean module_info_read(const char* path, ModuleInfo* info, GError** error) {
    const char* args[] = {"info", path, NULL};
    HostResult result = {0};
    if (!host_run_simple(args, &result, error)) return FALSE;
    gboolean ok = result.exit_code == 0 && module_info_parse(result.output->str, info);
    if (!ok)
        g_set_error(
            error, g_quark_from_static_string("velloway-module-info"), result.exit_code, "%s",
            result.last_line != NULL ? result.last_line : "velloway-host info printed no property list");
    host_result_clear(&result);
    return ok;
}

static gboolean takes_flat(const ModuleInfo* info) { return info->accepts[1] || info->accepts[2]; }

static gboolean takes_alpha(const ModuleInfo* info) {
    return info->accepts[4] || info->accepts[5] || info->accepts[6] || info->accepts[7];
}

char* module_image_types(const ModuleInfo* info) {
    /* For an RGB module, cases 1 and 4 give RGB*, case 4 alone RGBA, case 1 alone plain RGB. */
    const char* suffix = takes_flat(info) && takes_alpha(info) ? "*" : takes_alpha(info) ? "A" : "";
    if (!takes_flat(info) && !takes_alpha(info)) return g_strdup("");
    GString* types = g_string_new(NULL);
    if (info->rgb) g_string_append_printf(types, "RGB%s", suffix);
    if (info->grey) g_string_append_printf(types, "%sGRAY%s", types->len > 0 ? ", " : "", suffix);
    return g_string_free(types, FALSE);
}

gboolean module_wants_protected_transparency(const ModuleInfo* info, gboolean selection) {
    /* Accepting 6 but not 4 gives TRUE without a selection; accepting both, or neither, gives
       FALSE. */
    const int editable = selection ? 5 : 4, protected_case = selection ? 7 : 6;
    return !info->accepts[editable] && info->accepts[protected_case];
}
