// Test support: runs a piece of a test in a forked child under an alarm, so that a call which
// blocks for ever (an open of a FIFO, say) fails the test instead of hanging it. Uses POSIX and
// std (tests only).
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

struct GuardedRun {
    bool finished;       // false: the child blocked until the alarm, or died another way
    std::string output;  // what the child's function returned
};

// Runs fn (returning a std::string that describes what happened) in a child process that the
// alarm ends after `seconds`. Whatever fn changes stays in the child.
template <typename Fn>
GuardedRun run_guarded(Fn fn, unsigned seconds = 10) {
    int p[2];
    if (pipe(p) != 0) return {false, "no pipe"};
    pid_t child = fork();
    if (child < 0) {
        close(p[0]);
        close(p[1]);
        return {false, "no fork"};
    }
    if (child == 0) {
        close(p[0]);
        signal(SIGALRM, SIG_DFL);
        alarm(seconds);
        const std::string out = fn();
        size_t done = 0;
        while (done < out.size()) {
            ssize_t w = write(p[1], out.data() + done, out.size() - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        _exit(0);
    }
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) != 0) {
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    close(p[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return {false, "blocked: " + out};
    return {ok, out};
}
