#define _GNU_SOURCE
#include "guardian.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// After a cancel: a second Ctrl-C (the host then ends at once, removing its unfinished files),
// then the end of the process group.
#define SECOND_INTERRUPT_MS 15000
#define KILL_MS 30000

static int64_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The work folder holds files only (the picture in, the picture out, the host's unfinished ones).
static void remove_work_dir(const char* dir) {
    DIR* d = opendir(dir);
    if (d != NULL) {
        const struct dirent* e;
        while ((e = readdir(d)) != NULL)
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlinkat(dirfd(d), e->d_name, 0);
        closedir(d);
    }
    rmdir(dir);
}

static int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

static void write_all(int fd, const void* data, size_t size) {
    const char* p = data;
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= (size_t)n;
    }
}

int guardian_main(int argc, char** argv) {
    if (argc < 6) return 2;
    const char* work_dir = argv[2];
    const int control = atoi(argv[3]), status_out = atoi(argv[4]);
    // Nothing of the plug-in's (its pipes to GIMP above all) stays open here or in the host.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != control && fd != status_out) close(fd);
    setsid();
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, SIG_IGN);

    const pid_t host = fork();
    if (host < 0) {
        const int32_t code = 127;
        write_all(status_out, &code, sizeof code);
        remove_work_dir(work_dir);
        return 1;
    }
    if (host == 0) {
        close(control);
        close(status_out);
        setpgid(0, 0);  // its own group: the interrupt reaches Wine and whatever the script started
        signal(SIGINT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (chdir(work_dir) != 0) _exit(127);
        execv(argv[5], argv + 5);
        _exit(127);
    }
    setpgid(host, host);  // as the child does, whichever runs first
    // The host's streams are its own: the plug-in reads them to their end, which must come
    // when the host ends.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        if (null_fd > 2) close(null_fd);
    }

    int64_t cancelled_at = -1;
    int interrupts = 0;
    int control_open = 1;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(host, &status, WNOHANG);
        if (ended == host) break;
        if (control_open) {
            struct pollfd p = {control, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                // A byte asks for a cancel; the end means the plug-in is gone (GIMP's cancel).
                char byte;
                if (read(control, &byte, 1) <= 0) control_open = 0;
                if (cancelled_at < 0) cancelled_at = now_ms();
            }
        } else {
            usleep(50 * 1000);
        }
        if (cancelled_at >= 0) {
            const int64_t since = now_ms() - cancelled_at;
            if (interrupts == 0 || (interrupts == 1 && since >= SECOND_INTERRUPT_MS)) {
                kill(-host, SIGINT);
                ++interrupts;
            } else if (interrupts == 2 && since >= KILL_MS) {
                kill(-host, SIGKILL);
                ++interrupts;
            }
        }
    }
    const int32_t code = exit_code_of(status);
    write_all(status_out, &code, sizeof code);
    close(status_out);
    // The plug-in reads the result, then closes its end.
    char byte;
    while (control_open) {
        const ssize_t n = read(control, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) control_open = 0;
    }
    remove_work_dir(work_dir);
    return 0;
}
