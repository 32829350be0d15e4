/*
 * Runs one module on a GIMP drawable through velloway-host and turns the outcome into a PDB
 * status. filter_run writes the layer as a PNG into a fresh work folder, starts the host there,
 * lets its stderr lines move the progress bar, then reads the filtered PNG into the shadow buffer
 * and merges it. The process is released last, because that removes the folder. about_run takes
 * the shorter way through host_run_simple, and both word a failed command with failure_text.
 */
#include "filter_run.h"

#include <stdio.h>
#include <string.h>

#include <glib/gstdio.h>

#include "host_process.h"
#include "layer_png.h"
#include "module_info.h"
#include "settings.h"

// Where each part of a run lands on GIMP's progress bar.
#define WRITING_END 0.1
#define FILTERING_END 0.85

static void on_layer_written(double fraction, void* data) {
    (void)data;
    gimp_progress_update(fraction * WRITING_END);
}

// Fills the last 15% of the bar: half of the picture read gives 0.85 + 0.5 * 0.15 = 0.925.
static void on_result_read(double fraction, void* data) {
    (void)data;
    gimp_progress_update(FILTERING_END + fraction * (1.0 - FILTERING_END));
}

// The host's progress lines, "LABEL: filtering  40%" and "LABEL: writing filtered.png", where
// LABEL is the module's own name for itself.
static void on_host_line(const char* line, void* data) {
    (void)data;
    // The host's own messages are left out first, since one holding ": writing " would otherwise
    // push the bar to 0.85.
    if (g_str_has_prefix(line, "velloway-host: ")) return;
    const char* filtering = strstr(line, ": filtering ");
    int percent;
    // The + 2 steps over ": ", and the blank in the format takes a run of spaces, so "filtering
    // 40%" reads as 40 and sets the bar to 0.1 + 0.75 * 0.4 = 0.4.
    if (filtering != NULL && sscanf(filtering + 2, "filtering %d%%", &percent) == 1)
        gimp_progress_update(WRITING_END + (FILTERING_END - WRITING_END) * CLAMP(percent, 0, 100) / 100.0);
    else if (strstr(line, ": writing ") != NULL)
        gimp_progress_update(FILTERING_END);
}

// A failed command in GIMP's words, with the host's own line.
static char* failure_text(const char* name, const HostResult* result) {
    const char* line = result->last_line != NULL ? result->last_line : "velloway-host said nothing";
    switch (result->exit_code) {
    // 127 comes from the guardian when the command cannot be executed, and from host_wait when no
    // status arrives.
    case 127:
        return g_strdup_printf(
            "%s: velloway-host could not be started. It runs under Wine: is Wine installed "
            "(on Debian, apt-get install wine)? %s",
            name, line);
    case 3:
        return g_strdup_printf("%s does not take this layer: %s", name, line);
    default:
        return g_strdup_printf("%s failed: %s", name, line);
    }
}

static gboolean selection_is_empty(gint32 image) { return gimp_selection_is_empty(image); }

GimpPDBStatusType filter_run(const char* name, gint32 image, gint32 drawable, char** message) {
    if (gimp_drawable_is_indexed(drawable)) {
        *message = g_strdup_printf(
            "%s works on RGB and grey layers, not indexed ones: Image > Mode > RGB first", name);
        return GIMP_PDB_EXECUTION_ERROR;
    }
    int x, y, width, height;
    // A selection that misses the layer leaves nothing to filter, as with GIMP's own filters.
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height)) return GIMP_PDB_SUCCESS;
    const gboolean selection = !selection_is_empty(image);
    char* plugin = module_path(name);
    GError* error = NULL;

    gboolean protect = FALSE;
    if (gimp_drawable_has_alpha(drawable)) {
        ModuleInfo info;
        if (!module_info_read(plugin, &info, &error)) {
            // Borrows the error's text as the last line, so failure_text has to copy it before the
            // error is freed, and host_result_clear must not be called on this one.
            HostResult said = {error->code, NULL, error->message};
            *message = failure_text(name, &said);
            g_error_free(error);
            g_free(plugin);
            return GIMP_PDB_EXECUTION_ERROR;
        }
        protect = module_wants_protected_transparency(&info, selection);
    }

    // Made only after the module has been read, so the returns above have no folder to remove.
    char* work_dir = host_make_work_dir(&error);
    if (work_dir == NULL) {
        *message = g_strdup_printf("%s: %s", name, error->message);
        g_error_free(error);
        g_free(plugin);
        return GIMP_PDB_EXECUTION_ERROR;
    }
    gimp_progress_init(name);
    char* in = g_build_filename(work_dir, "layer.png", NULL);
    char* out = g_build_filename(work_dir, "filtered.png", NULL);
    GimpPDBStatusType status = GIMP_PDB_EXECUTION_ERROR;
    GimpRGB background;
    guchar r, g, b;
    gimp_context_get_background(&background);
    gimp_rgb_get_uchar(&background, &r, &g, &b);
    char colour[8], rect[64];
    g_snprintf(colour, sizeof colour, "%02X%02X%02X", r, g, b);
    g_snprintf(rect, sizeof rect, "%d,%d,%d,%d", x, y, width, height);
    // The PNG names are bare because the host runs inside the work folder. At most 6 + 2 + 1
    // entries and the closing NULL take 10 of the 12 places.
    const char* args[12] = {"run", plugin, "layer.png", "filtered.png", "--background", colour};
    int n = 6;
    if (selection) args[n++] = "--rect", args[n++] = rect;
    if (protect) args[n++] = "--protect-transparency";
    args[n] = NULL;

    if (!layer_png_write(drawable, in, on_layer_written, NULL, &error)) {
        *message = g_strdup_printf("%s: %s", name, error->message);
        g_error_free(error);
        g_unlink(in);  // what was written of it
        g_rmdir(work_dir);
    } else {
        HostProcess process;
        if (!host_start(&process, work_dir, args, &error)) {
            *message = g_strdup_printf("%s: cannot start velloway-host: %s", name, error->message);
            g_error_free(error);
            // No process took the folder over, so host_release must not run and the files are
            // removed here.
            g_unlink(in);
            g_rmdir(work_dir);
        } else {
            HostResult result;
            host_wait(&process, on_host_line, NULL, &result);
            if (result.exit_code == 0) {
                // filtered.png has to be read before host_release, which empties the folder.
                if (layer_png_read_into_shadow(drawable, out, x, y, width, height, on_result_read, NULL,
                                               &error)) {
                    gimp_drawable_merge_shadow(drawable, TRUE);
                    gimp_drawable_update(drawable, x, y, width, height);
                    status = GIMP_PDB_SUCCESS;
                } else {
                    *message = g_strdup_printf("%s: %s", name, error->message);
                    g_error_free(error);
                }
            } else if (result.exit_code == 130) {
                // 130 is 128 + 2, an end by SIGINT: a cancel is no failure and leaves `message`
                // unset.
                status = GIMP_PDB_CANCEL;
            } else {
                *message = failure_text(name, &result);
            }
            host_result_clear(&result);
            host_release(&process);
        }
    }
    gimp_progress_end();
    g_free(in);
    g_free(out);
    g_free(work_dir);
    g_free(plugin);
    return status;
}

GimpPDBStatusType about_run(const char* name, char** message) {
    char* plugin = module_path(name);
    const char* args[] = {"about", plugin, NULL};
    // Zeroed because host_run_simple leaves it untouched when nothing starts, and
    // host_result_clear below reads its pointers either way.
    HostResult result = {0};
    GError* error = NULL;
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    if (!host_run_simple(args, &result, &error)) {
        *message = g_strdup_printf("%s: cannot start velloway-host: %s", name, error->message);
        g_error_free(error);
        status = GIMP_PDB_EXECUTION_ERROR;
    } else if (result.exit_code != 0) {
        *message = failure_text(name, &result);
        status = GIMP_PDB_EXECUTION_ERROR;
    }
    host_result_clear(&result);
    g_free(plugin);
    return status;
}
