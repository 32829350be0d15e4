// Filters > Velloway > NAME for each deliverable, and Filters > Velloway > About > NAME: GIMP
// procedures plug-in-velloway-NAME (callable from Script-Fu) that drive the .8bf files through
// velloway-host under Wine.
#include <ctype.h>
#include <string.h>

#include <libgimp/gimp.h>

#include "deliverables.h"
#include "filter_run.h"
#include "guardian.h"
#include "module_info.h"
#include "settings.h"

#define PROCEDURE_PREFIX "plug-in-velloway-"
#define ABOUT_PREFIX "plug-in-velloway-about-"

static char* lower(const char* text) {
    char* out = g_ascii_strdown(text, -1);
    return out;
}

// deliverable_of recognises these names by the same lower-casing, so the two have to change
// together: NAME becomes plug-in-velloway-name. The caller frees the result.
static char* procedure_name(const char* prefix, const char* module) {
    char* low = lower(module);
    char* name = g_strconcat(prefix, low, NULL);
    g_free(low);
    return name;
}

// The image types the module's property list accepts; when it cannot be read (no Wine, a
// damaged file), every RGB and grey layer, so that a run says why in GIMP's message.
static char* image_types_of(const char* module) {
    char* path = module_path(module);
    ModuleInfo info;
    GError* error = NULL;
    char* types;
    // Runs velloway-host info, so query starts the host once for each deliverable; the types are
    // taken from info only when the read succeeded.
    if (module_info_read(path, &info, &error)) {
        types = module_image_types(&info);
    } else {
        g_printerr("velloway: %s: %s\n", path, error->message);
        g_error_free(error);
        types = g_strdup("RGB*, GRAY*");
    }
    g_free(path);
    return types;
}

// GIMP calls this when the plug-in is new or has changed and keeps the answer, so the image types
// are those the modules reported at that time.
static void query(void) {
    // run reads these by position: param[0] is the mode, param[1] the image, param[2] the
    // drawable.
    static const GimpParamDef filter_args[] = {
        {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
        {GIMP_PDB_IMAGE, "image", "Input image"},
        {GIMP_PDB_DRAWABLE, "drawable", "Input drawable"},
    };
    static const GimpParamDef about_args[] = {
        {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
    };
    for (int i = 0; i < DELIVERABLE_COUNT; ++i) {
        const Deliverable* d = &kDeliverables[i];
        char* name = procedure_name(PROCEDURE_PREFIX, d->name);
        char* types = image_types_of(d->name);
        char* help = g_strdup_printf(
            "Runs %s.8bf through velloway-host under Wine on the active drawable: within the "
            "selection's bounding box, merged through the selection mask. The .8bf files are those "
            "of the build the plug-in came from, or those in the folder " VELLOWAY_8BF_DIR_VARIABLE " names.",
            d->name);
        gimp_install_procedure(name, d->description, help, "Velloway", "Velloway", "2026", d->name, types,
                               GIMP_PLUGIN, G_N_ELEMENTS(filter_args), 0, filter_args, NULL);
        gimp_plugin_menu_register(name, "<Image>/Filters/Velloway");
        g_free(help);
        g_free(types);
        g_free(name);

        char* about = procedure_name(ABOUT_PREFIX, d->name);
        char* about_blurb = g_strdup_printf("Shows the About box of %s", d->name);
        gimp_install_procedure(about, about_blurb, about_blurb, "Velloway", "Velloway", "2026", d->name, "",
                               GIMP_PLUGIN, G_N_ELEMENTS(about_args), 0, about_args, NULL);
        gimp_plugin_menu_register(about, "<Image>/Filters/Velloway/About");
        g_free(about_blurb);
        g_free(about);
    }
}

// Compares what follows the prefix with each lower-cased name in turn. Returns an entry of
// kDeliverables, not to be freed, or NULL when the prefix or the name does not match.
static const Deliverable* deliverable_of(const char* procedure, const char* prefix) {
    if (!g_str_has_prefix(procedure, prefix)) return NULL;
    for (int i = 0; i < DELIVERABLE_COUNT; ++i) {
        char* low = lower(kDeliverables[i].name);
        const gboolean same = strcmp(procedure + strlen(prefix), low) == 0;
        g_free(low);
        if (same) return &kDeliverables[i];
    }
    return NULL;
}

static void run(const gchar* procedure, gint nparams, const GimpParam* param, gint* nreturn_vals,
                GimpParam** return_vals) {
    // Static because GIMP reads the return values after run has returned; the message has to live
    // as long, and is freed at the next call.
    static GimpParam values[2];
    static char* message = NULL;
    g_free(message);
    message = NULL;
    // Stays the answer when the name matches no deliverable or too few arguments came.
    GimpPDBStatusType status = GIMP_PDB_CALLING_ERROR;
    // GEGL has to be up before a drawable's buffer is opened.
    gegl_init(NULL, NULL);
    // A strip is read or written once: GEGL's cache would only keep a copy of the layer here.
    g_object_set(gegl_config(), "tile-cache-size", (guint64)16 << 20, NULL);

    // The About prefix itself begins with the filter prefix, so it is tried first:
    // plug-in-velloway-about-name would otherwise be looked up as a filter called about-name.
    const Deliverable* about = deliverable_of(procedure, ABOUT_PREFIX);
    const Deliverable* filter = about == NULL ? deliverable_of(procedure, PROCEDURE_PREFIX) : NULL;
    if (about != NULL && nparams >= 1) {
        status = about_run(about->name, &message);
    } else if (filter != NULL && nparams >= 3) {
        const GimpRunMode mode = param[0].data.d_int32;
        status = filter_run(filter->name, param[1].data.d_image, param[2].data.d_drawable, &message);
        // A non-interactive caller, such as a script, refreshes the displays itself when it is
        // done.
        if (status == GIMP_PDB_SUCCESS && mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
    }
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = status;
    *nreturn_vals = 1;
    *return_vals = values;
    // The status goes first whatever happened; a message, if one was set, follows as a second
    // value.
    if (message != NULL) {
        // GIMP shows it in its message (the error console or a dialog), Script-Fu in its error.
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = message;
        *nreturn_vals = 2;
    }
}

static const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, query, run};

int main(int argc, char** argv) {
    // The same executable also serves as the guardian. The flag has to be caught before gimp_main,
    // which expects the arguments GIMP passes to a plug-in.
    if (argc > 1 && strcmp(argv[1], GUARDIAN_FLAG) == 0) return guardian_main(argc, argv);
    return gimp_main(&PLUG_IN_INFO, argc, argv);
}
