// What a module's property list accepts, as `velloway-host info` prints it, and the GIMP image
// types that follow from it.
#pragma once

#include <glib.h>

typedef struct {
    gboolean rgb, grey;   // image modes
    gboolean accepts[8];  // filter cases 1 to 7
} ModuleInfo;

// Reads the module's property list through velloway-host; FALSE with the host's line in `error`.
gboolean module_info_read(const char* path, ModuleInfo* info, GError** error);
// Parses the output of `velloway-host info`.
gboolean module_info_parse(const char* text, ModuleInfo* info);
// "RGB*, GRAY*" and the like; indexed images never. g_free it.
char* module_image_types(const ModuleInfo* info);
// The filter case velloway-host is to use for a layer with alpha: editable transparency when the
// module takes it, protected transparency (the host keeps the alpha apart) when only that.
gboolean module_wants_protected_transparency(const ModuleInfo* info, gboolean selection);
