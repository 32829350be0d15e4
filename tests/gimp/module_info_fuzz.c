// libFuzzer target: the plug-in's reader of `velloway-host info` output (gimp/module_info.c), on
// arbitrary text, with the image types made from what it read.
#include <stdint.h>
#include <string.h>

#include "module_info.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = g_strndup((const char*)data, size);
    ModuleInfo info;
    if (module_info_parse(text, &info)) {
        char* types = module_image_types(&info);
        g_free(types);
        (void)module_wants_protected_transparency(&info, TRUE);
        (void)module_wants_protected_transparency(&info, FALSE);
    }
    g_free(text);
    return 0;
}
