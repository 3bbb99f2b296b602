/*
 * Runs a shell command and returns the first line of its output as the secret, or an error text.
 * The child writes into a pipe that the parent reads until it ends; the parent then waits for the
 * exit status. One deadline covers both stages, and passing it kills the child's whole process
 * group. The output is wiped on the paths that follow reading, and an error text never quotes it.
 */
#include "app/PasswordCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace quillon::app {
namespace {

// A secret longer than this is not a password; the rest is read and dropped.
constexpr size_t kMaxKept = 64 * 1024;

// explicit_bzero is used because the compiler may drop an ordinary memset on memory that is not
// read again.
void Wipe(std::string& s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

// Closes whichever ends are still open on every return; -1 marks an end that is not.
struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
};

}  // namespace

PasswordCommandResult PasswordCommand::Run(const std::string& command, std::chrono::milliseconds timeout) {
    PasswordCommandResult r;
    if (command.empty()) {
        r.error = "the account has no password command";
        return r;
    }
    Pipe p;
    // Close-on-exec keeps both pipe ends out of the command. The dup2 onto descriptor 1 does not
    // carry the flag over, so standard output stays open there.
    if (::pipe2(p.fd, O_CLOEXEC) != 0) {
        r.error = std::string("cannot run the password command: ") + std::strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, p.fd[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that a timeout ends whatever it started too.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group numbered like the child's pid, which is why kill can later be
    // given -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Signals blocked or ignored in this process would otherwise be so in the command too.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    std::string shell = "/bin/sh", dashC = "-c", cmd = command;
    char* argv[] = {shell.data(), dashC.data(), cmd.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        r.error = std::string("cannot run the password command: ") + std::strerror(spawned);
        return r;
    }
    ::close(p.fd[1]);
    // The parent's write end has to be closed, or read would never see the end of the output. The
    // -1 keeps the destructor from closing the number a second time.
    p.fd[1] = -1;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&deadline] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
        // Never negative, because poll takes a negative timeout as waiting for ever.
        return ms.count() > 0 ? int(ms.count()) : 0;
    };
    std::string out;
    bool timedOut = false;
    char buf[4096];
    for (;;) {
        pollfd pfd{p.fd[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, left());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = ::read(p.fd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Reading goes on past the limit so that the command does not block on a full pipe. With
        // 65000 bytes kept and 4096 read, 536 are added and the rest is dropped.
        if (out.size() < kMaxKept) out.append(buf, std::min(size_t(n), kMaxKept - out.size()));
    }
    explicit_bzero(buf, sizeof buf);
    int status = 0;
    // The output has ended; the command may still be running.
    while (!timedOut) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) break;
        if (left() == 0) {
            timedOut = true;
            break;
        }
        ::usleep(5000);
    }
    if (timedOut) {
        ::kill(-pid, SIGKILL);
        // The killed child is still waited for, so that no zombie remains.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        Wipe(out);
        r.error = "the password command did not finish within " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s";
        // In whole seconds a timeout of 500 ms would read as 0 s.
        if (timeout < std::chrono::seconds(1))
            r.error = "the password command did not finish within " + std::to_string(timeout.count()) + " ms";
        return r;
    }
    if (WIFSIGNALED(status)) {
        Wipe(out);
        r.error = "the password command was ended by signal " + std::to_string(WTERMSIG(status));
        return r;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Wipe(out);
        r.error = "the password command failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        return r;
    }
    // Cuts at the first newline and drops one carriage return before it: "abc\r\nnote" has its
    // newline at 4, so the length goes from 4 to 3 and the secret is "abc".
    const size_t eol = out.find('\n');
    size_t len = eol == std::string::npos ? out.size() : eol;
    if (len > 0 && out[len - 1] == '\r') --len;
    r.secret.assign(out, 0, len);
    Wipe(out);
    if (r.secret.empty()) r.error = "the password command gave no password (its first line is empty)";
    return r;
}

}  // namespace quillon::app
