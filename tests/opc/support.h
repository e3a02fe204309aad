// Helpers of the OPC client tests: the library loaded as the module loads
// it, the node-opcua controller simulator as a child process, and free
// loopback ports.
#pragma once

#include "wtclient.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace opctest {

// The library's functions, resolved by name from libWTClient.so in the
// test program's own folder.
struct Api {
    WTConnectOPC ConnectOPC;
    WTAddOPCGroup AddOPCGroup;
    WTNumberOfOPCItems NumberOfOPCItems;
    WTGetOPCItemName GetOPCItemName;
    WTAddOPCItem AddOPCItem;
    WTReadOPCItem ReadOPCItem;
    WTConvertFileTimeToVBDate ConvertFileTimeToVBDate;
    WTWriteOPCItem WriteOPCItem;
    WTRemoveOPCItem RemoveOPCItem;
    WTRemoveOPCGroup RemoveOPCGroup;
    WTDisconnectOPC DisconnectOPC;
    WTReadOPCItems ReadOPCItems;
    WTSetOPCTimeout SetOPCTimeout;
    WTGetOPCLastError GetOPCLastError;

    // Loads once per process; "" when everything resolved, else what failed.
    static const Api &get(std::string *problem = nullptr);
    static std::string libraryPath();
    // The last error's text.
    std::string lastError() const;
};

// A loopback TCP port that nobody listens on right now.
int freePort();

// The controller simulator (tools/plcsim/asuan_plc.js) on loopback, started
// by the test and stopped by its process id.
class PlcServer {
public:
    ~PlcServer() { stop(); }
    // Empty when node-opcua is not installed in the build tree.
    static std::string skipReason();
    // Starts on `port` (a free one when 0) and waits until it serves;
    // false with the server's output in *log when it did not come up.
    bool start(std::vector<std::string> args = {"--test-items"}, int port = 0, std::string *log = nullptr);
    void stop();                  // SIGTERM, and SIGKILL if it lingers; waits for it
    void freeze();                // SIGSTOP: the server answers nothing
    void thaw();                  // SIGCONT
    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

private:
    bool startOnce(const std::vector<std::string> &args, int port, std::string *log);

    pid_t pid_ = -1;
    int port_ = 0;
    std::string dir_;
};

}  // namespace opctest
