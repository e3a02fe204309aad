/*
 * Binds the client library's exported functions at run time and runs a Node.js controller
 * simulator as a child process for the tests. The function table is filled on first use and then
 * shared by the whole process. A server object keeps one process id and one scratch folder, set
 * while starting and cleared by stopping. A start first stops whatever the object still runs, then
 * watches the child's output file for its ready mark. Freezing and thawing act on the same process
 * id and do nothing when no child runs.
 */
#include "support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace opctest {

namespace fs = std::filesystem;

std::string Api::libraryPath()
{
    // Taken from the running executable, so the working directory does not matter; this relies on
    // Linux's /proc.
    return (fs::read_symlink("/proc/self/exe").parent_path() / "libWTClient.so").string();
}

const Api &Api::get(std::string *problem)
{
    // Declared ahead of the table because the initialiser writes to it. That runs on the first
    // call only; later calls copy the same text out.
    static std::string failure;
    static Api api = [] {
        Api a{};
        void *lib = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            // The pointers all stay null here, so a caller has to look at the problem text before
            // calling through the table.
            failure = dlerror();
            return a;
        }
        // Missing names are gathered instead of stopping at the first: two of them give "no A, no
        // B".
        auto need = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            if (fn == nullptr)
                failure += std::string(failure.empty() ? "" : ", ") + "no " + name;
        };
        need(a.ConnectOPC, "_ConnectOPC");
        need(a.AddOPCGroup, "_AddOPCGroup");
        need(a.NumberOfOPCItems, "_NumberOfOPCItems");
        need(a.GetOPCItemName, "_GetOPCItemName");
        need(a.AddOPCItem, "_AddOPCItem");
        need(a.ReadOPCItem, "_ReadOPCItem");
        need(a.ConvertFileTimeToVBDate, "_ConvertFileTimeToVBDate");
        need(a.WriteOPCItem, "_WriteOPCItem");
        need(a.RemoveOPCItem, "_RemoveOPCItem");
        need(a.RemoveOPCGroup, "_RemoveOPCGroup");
        need(a.DisconnectOPC, "_DisconnectOPC");
        need(a.ReadOPCItems, "ReadOPCItems");
        need(a.SetOPCTimeout, "SetOPCTimeout");
        need(a.GetOPCLastError, "GetOPCLastError");
        return a;
    }();
    if (problem)
        *problem = failure;
    return api;
}

std::string Api::lastError() const
{
    char text[512];
    uint32_t code = GetOPCLastError(text, sizeof text);
    char head[16];
    std::snprintf(head, sizeof head, "0x%08X ", code);
    return head + std::string(text);
}

int freePort()
{
    // Binding to port 0 lets the kernel pick a port, and 0 is returned if that fails. The socket
    // is closed before the return, so the number is not reserved for the caller.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

std::string PlcServer::skipReason()
{
    if (!fs::exists(fs::path(KALDO_OPCUA_PEER_MODULES) / "node-opcua"))
        return "node-opcua is not installed in the build tree (scripts/opcua-peer.sh BUILD_DIR installs it)";
    return {};
}

bool PlcServer::start(std::vector<std::string> args, int port, std::string *log)
{
    // A free port may be taken by someone else before node binds it: try
    // another one then.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (startOnce(args, port, log) || port != 0)
            return pid_ > 0;
    return false;
}

bool PlcServer::startOnce(const std::vector<std::string> &args, int port, std::string *log)
{
    stop();
    char tmpl[] = "/tmp/kaldo-opc-peer.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        return false;
    dir_ = tmpl;
    port_ = port ? port : freePort();
    const std::string script = std::string(KALDO_SOURCE_DIR) + "/tools/plcsim/asuan_plc.js";
    std::vector<std::string> argv{"node", script, "--port", std::to_string(port_), "--pki", dir_ + "/pki"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    // These pointers lead into the strings of argv, so argv must not change between here and the
    // spawn.
    for (std::string &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::vector<std::string> env{std::string("NODE_PATH=") + KALDO_OPCUA_PEER_MODULES};
    // An inherited NODE_PATH is left out, so the child sees just the one set above.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "NODE_PATH=", 10) != 0)
            env.emplace_back(*e);
    std::vector<char *> cenv;
    for (std::string &e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    const std::string out = dir_ + "/output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error joins standard output in one file, so the log handed to the caller holds
    // both.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so strerror takes rc and not errno.
    if (rc != 0) {
        pid_ = -1;
        if (log)
            *log = std::string("node could not be started: ") + std::strerror(rc);
        return false;
    }
    // Start-up guard only: node-opcua needs a few seconds; a minute means
    // it is not coming.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto output = [&] {
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    while (std::chrono::steady_clock::now() < giveUp) {
        if (output().find("READY ") != std::string::npos)
            return true;
        int st;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            // The child has been reaped and its id may be reused, so it is cleared before stop()
            // could signal it.
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Read before stop(), which deletes the folder with the output in it.
    if (log)
        *log = output();
    stop();
    return false;
}

void PlcServer::stop()
{
    // A frozen child would not act on SIGTERM until it is continued, so SIGCONT is sent as well.
    // It then gets 100 checks 50 ms apart, about five seconds, before SIGKILL.
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int st;
        bool gone = false;
        for (int k = 0; k < 100 && !gone; ++k) {
            gone = ::waitpid(pid_, &st, WNOHANG) == pid_;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!gone) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &st, 0);
        }
        pid_ = -1;
    }
    if (!dir_.empty()) {
        // With an error code remove_all reports a failure without throwing, which matters because
        // the destructor comes through here.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

void PlcServer::freeze()
{
    if (pid_ > 0)
        ::kill(pid_, SIGSTOP);
}

void PlcServer::thaw()
{
    if (pid_ > 0)
        ::kill(pid_, SIGCONT);
}

}  // namespace opctest
