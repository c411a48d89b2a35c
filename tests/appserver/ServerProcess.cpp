#include "ServerProcess.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvel::appserver::test {

Child spawn(const std::string &program, const std::vector<std::string> &args, int *input,
            uid_t runAs)
{
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(in[1]);
        close(out[0]);
        // The group goes first, because after setuid the process may no longer change it. A runAs
        // of 0 keeps the current user.
        if (runAs != 0 && (setgid(runAs) != 0 || setuid(runAs) != 0))
            _exit(126);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, readOutput would never see the end of the child's
    // output.
    close(out[1]);
    if (input)
        *input = in[1];
    else
        close(in[1]);
    return {pid, out[0]};
}

bool userMayRun(uid_t user, const std::string &program)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(user) != 0 || setuid(user) != 0)
            _exit(2);
        _exit(access(program.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

std::string appserverProgram()
{
    return TARVEL_APPSERVER_EXE;
}

Child spawnAppserver(const std::vector<std::string> &args, int *input, uid_t runAs)
{
    return spawn(appserverProgram(), args, input, runAs);
}

std::string readOutput(int fd, const std::string &until)
{
    std::string text;
    char buffer[4096];
    // Each silent round waits 100 ms, so 600 rounds give up after about a minute.
    for (int waited = 0; waited < 600; ++waited) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
        // Waiting for the newline keeps a partly read banner from yielding a cut port, such as 80
        // from 8080.
        if (!until.empty() && text.find(until) != std::string::npos && text.back() == '\n')
            break;
    }
    return text;
}

Finished runAppserver(const std::vector<std::string> &args, const std::string &input)
{
    int stdinFd = -1;
    Child child = spawnAppserver(args, &stdinFd);
    if (!input.empty() && write(stdinFd, input.data(), input.size()) < 0)
        throw std::runtime_error("write failed");
    close(stdinFd);
    // Read to the end before waitpid: a child blocked on a full pipe would never exit.
    std::string output = readOutput(child.output);
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

int portFrom(const std::string &output)
{
    const auto colon = output.find(':', output.find("listening on"));
    return colon == std::string::npos ? 0 : std::atoi(output.c_str() + colon + 1);
}

ChildGuard::~ChildGuard()
{
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    close(child.output);
}

} // namespace tarvel::appserver::test

namespace tarvel::appserver::test {

ServerProcess::ServerProcess(const std::string &dbUrl, int threads, uid_t runAs)
    : m_child(spawnAppserver(
          {"serve", "--db", dbUrl, "--listen", "127.0.0.1:0", "--threads", std::to_string(threads)},
          nullptr, runAs))
{
    m_output = readOutput(m_child.output, "listening on");
    if (m_output.find("listening on") != std::string::npos)
        m_port = portFrom(m_output);
}

ServerProcess::~ServerProcess()
{
    ChildGuard guard{m_child};
}

std::optional<int> ServerProcess::stopWithin(int signal, std::chrono::milliseconds guard)
{
    if (m_child.pid <= 0)
        return 0;
    kill(m_child.pid, signal);
    const auto until = std::chrono::steady_clock::now() + guard;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(m_child.pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < until)
        usleep(10'000);
    if (ended == 0)
        return std::nullopt; // the guard kills it
    close(m_child.output);
    m_child.pid = -1;
    return status;
}

int ServerProcess::stop(int signal)
{
    if (m_child.pid <= 0)
        return 0;
    kill(m_child.pid, signal);
    int status = 0;
    waitpid(m_child.pid, &status, 0);
    close(m_child.output);
    m_child.pid = -1;
    return status;
}

} // namespace tarvel::appserver::test
