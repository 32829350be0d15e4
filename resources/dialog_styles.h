/* Window styles of the modules' dialog templates. */
#ifndef VW_DIALOG_STYLES_H
#define VW_DIALOG_STYLES_H

#include <winresrc.h>

/* Every box: a captioned modal popup with a close box, in the font its template names. */
#define VW_BOX (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT)
/* A bitmap shown at its own pixel size; it sends its parent no notifications. */
#define VW_PICTURE (WS_CHILD | WS_VISIBLE | SS_BITMAP)
#define VW_ICON (WS_CHILD | WS_VISIBLE | SS_ICON)
#define VW_TEXT (WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT)
#define VW_BUTTON (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON)

/* Static controls have no identifier of their own. */
#define VW_NO_ID -1

#endif
