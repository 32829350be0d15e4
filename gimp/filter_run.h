// One filter run on a drawable, as a host hands it: the layer's pixels (grey as grey, alpha as
// editable transparency or, for a module that takes only that, protected), the selection's
// bounding box as the filter rectangle, GIMP's background colour; the result merged by GIMP
// through the selection mask from the shadow buffer, as one undo step.
#pragma once

#include <libgimp/gimp.h>

// `name` is the deliverable (NAME.8bf); on failure `message` says why, with the host's own line.
GimpPDBStatusType filter_run(const char* name, gint32 image, gint32 drawable, char** message);
// Opens the module's About box through velloway-host.
GimpPDBStatusType about_run(const char* name, char** message);
