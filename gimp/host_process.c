/*
 * Starts velloway-host behind a guardian process and collects what it says and how it ends. Four
 * pipes join the two sides: the host's stdout and stderr, a control pipe whose end makes the
 * guardian cancel or clean up, and a status pipe for the exit code. A run goes through host_start,
 * host_wait and host_release in that order; host_run_simple does all three in a folder of its own.
 * The HostResult stays with the caller, who empties it with host_result_clear.
 */
#define _GNU_SOURCE
#include "host_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guardian.h"
#include "settings.h"

#include <glib/gstdio.h>

static GQuark host_error_quark(void) { return g_quark_from_static_string("velloway-host-process"); }

static gboolean fail_errno(GError** error, const char* what) {
    g_set_error(error, host_error_quark(), errno, "%s: %s", what, g_strerror(errno));
    return FALSE;
}

char* host_make_work_dir(GError** error) { return g_dir_make_tmp("velloway-gimp-XXXXXX", error); }

gboolean host_start(HostProcess* process, const char* work_dir, const char* const* args, GError** error) {
    int out[2], err[2], control[2], status[2];
    if (pipe2(out, O_CLOEXEC) != 0) return fail_errno(error, "pipe");
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]), close(out[1]);
        return fail_errno(error, "pipe");
    }
    if (pipe2(control, O_CLOEXEC) != 0) {
        close(out[0]), close(out[1]), close(err[0]), close(err[1]);
        return fail_errno(error, "pipe");
    }
    if (pipe2(status, O_CLOEXEC) != 0) {
        close(out[0]), close(out[1]), close(err[0]), close(err[1]), close(control[0]), close(control[1]);
        return fail_errno(error, "pipe");
    }
    // Everything the child needs is made before the fork: after it, only system calls.
    char control_fd[16], status_fd[16];
    g_snprintf(control_fd, sizeof control_fd, "%d", control[0]);
    g_snprintf(status_fd, sizeof status_fd, "%d", status[1]);
    char* self = g_file_read_link("/proc/self/exe", NULL);
    // The array borrows its strings, so freeing it later leaves them alone. The order is the one
    // guardian_main reads: folder at 2, control at 3, status at 4, command from 5.
    GPtrArray* argv = g_ptr_array_new();
    g_ptr_array_add(argv, self != NULL ? self : (char*)"velloway-gimp");
    g_ptr_array_add(argv, (char*)GUARDIAN_FLAG);
    g_ptr_array_add(argv, (char*)work_dir);
    g_ptr_array_add(argv, control_fd);
    g_ptr_array_add(argv, status_fd);
    for (const char* const* c = host_command(); *c != NULL; ++c) g_ptr_array_add(argv, (char*)*c);
    for (const char* const* a = args; *a != NULL; ++a) g_ptr_array_add(argv, (char*)*a);
    g_ptr_array_add(argv, NULL);
    char** env = host_environment();
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);

    const pid_t pid = fork();
    if (pid == 0) {
        if (null_in >= 0) dup2(null_in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Only these two must outlive execve under their own numbers, which the guardian reads
        // from its arguments; the other pipe ends close there.
        fcntl(control[0], F_SETFD, 0);
        fcntl(status[1], F_SETFD, 0);
        execve(self != NULL ? self : "/proc/self/exe", (char**)argv->pdata, env);
        // host_wait then finds the status pipe empty and reports 127 as well.
        _exit(127);
    }
    // Kept because the closing and freeing below may change errno.
    const int fork_errno = errno;
    if (null_in >= 0) close(null_in);
    // The parent must drop its copies of the write ends: while one stays open, host_wait cannot
    // see the end of that pipe and would block.
    close(out[1]), close(err[1]), close(control[0]), close(status[1]);
    g_ptr_array_free(argv, TRUE);
    g_strfreev(env);
    g_free(self);
    if (pid < 0) {
        close(out[0]), close(err[0]), close(control[1]), close(status[0]);
        errno = fork_errno;
        return fail_errno(error, "fork");
    }
    process->guardian = pid;
    process->control = control[1];
    process->status = status[0];
    process->work_dir = g_strdup(work_dir);
    process->out_fd = out[0];
    process->err_fd = err[0];
    return TRUE;
}

// Progress lines ("Swapeye: filtering  40%") are not what a failure says.
static gboolean is_progress(const char* line) {
    // For "Swapeye: filtering  40%" the stage is "filtering  40%"; the host's own lines count as
    // messages whatever they say.
    const char* colon = strstr(line, ": ");
    if (colon == NULL || g_str_has_prefix(line, "velloway-host: ")) return FALSE;
    const char* stage = colon + 2;
    return g_str_has_prefix(stage, "reading ") || g_str_has_prefix(stage, "filtering") ||
           g_str_has_prefix(stage, "writing ");
}

// Takes whole lines off the front of `pending` and keeps an unfinished tail for the next read:
// "one\ntwo" hands over "one" and holds "two" until its newline comes or `all` is set.
static void take_lines(GString* pending, HostLineFn on_line, void* data, HostResult* result, gboolean all) {
    char* newline;
    while ((newline = memchr(pending->str, '\n', pending->len)) != NULL || (all && pending->len > 0)) {
        const size_t length = newline != NULL ? (size_t)(newline - pending->str) : pending->len;
        char* line = g_strndup(pending->str, length);
        g_strchomp(line);
        if (*line != '\0') {
            if (on_line != NULL) on_line(line, data);
            if (!is_progress(line)) {
                g_free(result->last_line);
                result->last_line = g_strdup(line);
            }
        }
        g_free(line);
        g_string_erase(pending, 0, (gssize)(newline != NULL ? length + 1 : length));
    }
}

// Blocks until both streams have ended, then reads the exit code. It overwrites `result` without
// freeing what it held, so pass a new or cleared one.
void host_wait(HostProcess* process, HostLineFn on_line, void* data, HostResult* result) {
    result->exit_code = 1;
    result->output = g_string_new(NULL);
    result->last_line = NULL;
    GString* pending = g_string_new(NULL);
    // Both streams are watched at once, as a host blocked on a full pipe that nobody reads would
    // never end.
    struct pollfd fds[2] = {{process->out_fd, POLLIN, 0}, {process->err_fd, POLLIN, 0}};
    int open_streams = 2;
    while (open_streams > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not only POLLIN: a closed pipe may report just POLLHUP, and the
            // read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
                continue;
            }
            if (i == 0) {
                g_string_append_len(result->output, buffer, n);
            } else {
                g_string_append_len(pending, buffer, n);
                take_lines(pending, on_line, data, result, FALSE);
            }
        }
    }
    take_lines(pending, on_line, data, result, TRUE);
    g_string_free(pending, TRUE);
    int32_t code = 0;
    size_t got = 0;
    // The guardian writes four bytes; short reads are gathered until all are in or the pipe ends.
    while (got < sizeof code) {
        const ssize_t n = read(process->status, (char*)&code + got, sizeof code - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(process->status);
    process->status = -1;
    // No status: the guardian itself did not run.
    result->exit_code = got == sizeof code ? code : 127;
}

void host_release(HostProcess* process) {
    // Has to come before the wait: the guardian, its status sent, stays until this pipe ends, so
    // waiting first would never return.
    if (process->control >= 0) close(process->control);
    process->control = -1;
    int status;
    while (waitpid(process->guardian, &status, 0) < 0 && errno == EINTR) {
    }
    // Also when the guardian could not: the folder is ours.
    GDir* dir = g_dir_open(process->work_dir, 0, NULL);
    if (dir != NULL) {
        const char* name;
        while ((name = g_dir_read_name(dir)) != NULL) {
            char* path = g_build_filename(process->work_dir, name, NULL);
            g_unlink(path);
            g_free(path);
        }
        g_dir_close(dir);
    }
    g_rmdir(process->work_dir);
    g_free(process->work_dir);
    process->work_dir = NULL;
}

void host_result_clear(HostResult* result) {
    if (result->output != NULL) g_string_free(result->output, TRUE);
    result->output = NULL;
    g_free(result->last_line);
    result->last_line = NULL;
}

// TRUE says only that the guardian was started; the command's own failure shows in exit_code. On
// FALSE `result` is untouched.
gboolean host_run_simple(const char* const* args, HostResult* result, GError** error) {
    char* dir = host_make_work_dir(error);
    if (dir == NULL) return FALSE;
    HostProcess process;
    const gboolean started = host_start(&process, dir, args, error);
    if (started) {
        host_wait(&process, NULL, NULL, result);
        host_release(&process);
    } else {
        g_rmdir(dir);
    }
    g_free(dir);
    return started;
}
