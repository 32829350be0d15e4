// The guardian: a small process between the plug-in and velloway-host, in a session of its own.
// GIMP ends a plug-in whose run the user cancels with SIGKILL, which no plug-in can catch; the
// guardian sees its control pipe close and cancels velloway-host as Ctrl-C does (SIGINT to its
// process group), then removes the run's work folder, so a cancel leaves no process and no file.
// It is this program started again with GUARDIAN_FLAG as its first argument.
#pragma once

#define GUARDIAN_FLAG "--velloway-guardian"

// argv: PROGRAM GUARDIAN_FLAG WORK_DIR CONTROL_FD STATUS_FD COMMAND... The command runs in
// WORK_DIR with the guardian's stdout and stderr. One byte on CONTROL_FD, or its end, cancels
// it; its exit code (128 + N for signal N) is written to STATUS_FD as 4 bytes; the end of
// CONTROL_FD after that removes the files of WORK_DIR and the folder.
int guardian_main(int argc, char** argv);
