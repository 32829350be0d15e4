// One velloway-host command, run through the guardian (guardian.h) in a work folder: its stderr
// reaches the caller line by line as it comes, its stdout is kept.
#pragma once

#include <glib.h>
#include <sys/types.h>

typedef void (*HostLineFn)(const char* line, void* data);

typedef struct {
    pid_t guardian;
    int control;  // ours to write: a byte cancels, closing it releases the work folder
    int status;   // the guardian's: the host's exit code
    int out_fd;   // the host's stdout
    int err_fd;   // the host's stderr
    char* work_dir;
} HostProcess;

typedef struct {
    int exit_code;    // velloway-host's (127: the command did not start, 128 + N: signal N)
    GString* output;  // its stdout
    char* last_line;  // its last line on stderr that is not progress, or NULL
} HostResult;

// Starts velloway-host with `args` (NULL-ended) in `work_dir`, which the guardian removes, with
// its files, once host_release is called or this process ends.
gboolean host_start(HostProcess* process, const char* work_dir, const char* const* args, GError** error);
// Reads until the host ends, handing each stderr line to `on_line`; fills `result`.
void host_wait(HostProcess* process, HostLineFn on_line, void* data, HostResult* result);
// Lets the guardian remove the work folder, and waits for it.
void host_release(HostProcess* process);
void host_result_clear(HostResult* result);

// A work folder of the run's own in the temporary folder; g_free it.
char* host_make_work_dir(GError** error);
// Runs a command whose stdout is what it answers (info); the work folder is made and removed.
gboolean host_run_simple(const char* const* args, HostResult* result, GError** error);
