#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvel::appserver::test {

// A program started by a test, its standard output and error on one pipe.
struct Child
{
    pid_t pid = -1;
    int output = -1;
};

// Starts `program` (a path) with args; with `input`, the write end of its standard input is
// handed back, otherwise it is closed. `runAs` (a user id) drops root's rights in the child.
Child spawn(const std::string &program, const std::vector<std::string> &args, int *input = nullptr,
            uid_t runAs = 0);
// Whether the user may run `program`: a folder above the build may be closed to others.
bool userMayRun(uid_t user, const std::string &program);
// The tarvel-appserver program of this build: its path, and the program started.
std::string appserverProgram();
Child spawnAppserver(const std::vector<std::string> &args, int *input = nullptr, uid_t runAs = 0);

// Reads what the child writes until `until` appears, the child closes its output or a
// generous guard deadline passes.
std::string readOutput(int fd, const std::string &until = {});

struct Finished
{
    int exitCode;
    std::string output;
};

// Runs tarvel-appserver to its end, with `input` on its standard input.
Finished runAppserver(const std::vector<std::string> &args, const std::string &input = {});

// The port of a "listening on HOST:PORT" banner, or 0.
int portFrom(const std::string &output);

// Ends a child that a failed assertion left behind.
struct ChildGuard
{
    Child &child;
    ~ChildGuard();
};

// `tarvel-appserver serve` on a free loopback port, stopped when it goes.
class ServerProcess
{
public:
    ServerProcess(const std::string &dbUrl, int threads, uid_t runAs = 0);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    pid_t pid() const { return m_child.pid; }
    const std::string &output() const { return m_output; }
    // Sends the signal and waits for the end; the exit status as waitpid gives it.
    int stop(int signal);
    // The same, but a server still running after `guard` is killed: nullopt then.
    std::optional<int> stopWithin(int signal, std::chrono::milliseconds guard);

private:
    Child m_child;
    int m_port = 0;
    std::string m_output;
};

} // namespace tarvel::appserver::test
