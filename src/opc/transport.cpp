/*
 * Splits an endpoint URL into host and port, opens a non-blocking TCP socket to it, and moves
 * bytes over that socket until a whole buffer has gone out or come in. Sending and receiving work
 * alike: try the system call first, and when it would block, sleep in waitFor and try again. The
 * deadline is a point in time, not a duration, so all the waits of one call draw on the same
 * budget. Errors leave as a Failure exception, except in the URL parser, which returns false.
 */
#include "transport.h"

#include "ua_binary.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wtc {

bool parseEndpointUrl(std::string_view url, Endpoint &out)
{
    constexpr std::string_view scheme = "opc.tcp://";
    if (url.size() < scheme.size())
        return false;
    for (size_t k = 0; k < scheme.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(url[k])) != scheme[k])
            return false;
    std::string_view rest = url.substr(scheme.size());
    rest = rest.substr(0, rest.find('/'));
    Endpoint e;
    std::string_view port;
    // Tells "host" (no port, the default stays) from "host:" (a colon with nothing behind it,
    // refused below).
    bool hasPort = false;
    if (rest.starts_with('[')) {
        auto close = rest.find(']');
        if (close == std::string_view::npos)
            return false;
        e.host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            hasPort = true;
            port = rest.substr(1);
        }
    } else {
        // An IPv6 address without brackets fails through this first colon: "fe80::1" gives the
        // port ":1", which is not a number.
        auto colon = rest.find(':');
        e.host = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            hasPort = true;
            port = rest.substr(colon + 1);
        }
    }
    if (e.host.empty() || (hasPort && port.empty()))
        return false;
    if (!port.empty()) {
        unsigned p = 0;
        // from_chars stops at the first character that is no digit, so the test on end is what
        // refuses "4840x". The range test has to come before the cast to 16 bits, which would turn
        // 65537 into 1.
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
        if (ec != std::errc() || end != port.data() + port.size() || p == 0 || p > 65535)
            return false;
        e.port = static_cast<uint16_t>(p);
    }
    // out is assigned only here, so a refused URL leaves the caller's endpoint as it was.
    out = std::move(e);
    return true;
}

namespace {

// Time left in the form poll wants. It never goes below 0, because poll takes a negative time-out
// as "wait for ever", and the upper cap keeps the value within an int.
int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > 60'000'000 ? 60'000'000 : static_cast<int>(left);
}

// Waits until the socket is ready for `events`; throws on time-out.
void waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // Worked out afresh on each round, so signals that interrupt poll do not lengthen the
        // wait.
        int left = msLeft(deadline);
        int r = ::poll(&p, 1, left);
        if (r > 0)
            return;   // ready, or an error the next call reports
        if (r == 0)
            throw Failure(status::BadTimeout, "no answer from the server within the time-out");
        if (errno != EINTR)
            throw Failure(status::BadCommunicationError, std::string("poll: ") + std::strerror(errno));
    }
}

// Owns the descriptor and closes it when destroyed; copying is deleted because two owners would
// close it twice. The descriptor must be non-blocking, since send and receive rely on EAGAIN to
// reach the wait with the deadline.
class TcpTransport final : public Transport {
public:
    explicit TcpTransport(int fd) : fd_(fd) {}
    ~TcpTransport() override { ::close(fd_); }
    TcpTransport(const TcpTransport &) = delete;
    TcpTransport &operator=(const TcpTransport &) = delete;

    void send(std::span<const uint8_t> bytes, Clock::time_point deadline) override
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE could end the host process. The call may take only part of the bytes, hence
            // the count in done.
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                waitFor(fd_, POLLOUT, deadline);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            throw Failure(status::BadConnectionClosed, std::string("connection lost: ") + std::strerror(errno));
        }
    }

    void receive(std::span<uint8_t> into, Clock::time_point deadline) override
    {
        size_t done = 0;
        while (done < into.size()) {
            ssize_t n = ::recv(fd_, into.data() + done, into.size() - done, 0);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            // Zero means an orderly close by the peer. It sets no errno, so it needs its own
            // message.
            if (n == 0)
                throw Failure(status::BadConnectionClosed, "the server closed the connection");
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waitFor(fd_, POLLIN, deadline);
                continue;
            }
            if (errno == EINTR)
                continue;
            throw Failure(status::BadConnectionClosed, std::string("connection lost: ") + std::strerror(errno));
        }
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<Transport> connectTcp(const Endpoint &endpoint, Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (int rc = ::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found); rc != 0)
        throw Failure(status::BadCommunicationError,
                      "server " + endpoint.host + " not found: " + ::gai_strerror(rc));
    // Frees the whole address list on every way out, the throws included.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, &::freeaddrinfo);
    std::string lastError = "no address";
    for (addrinfo *a = found; a != nullptr; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            try {
                // A time-out here ends the whole attempt and not just this address, because the
                // deadline is shared and nothing would be left for the next one.
                waitFor(fd, POLLOUT, deadline);
            } catch (...) {
                ::close(fd);
                throw;
            }
            // A writable socket only says that the attempt is over; SO_ERROR tells how it ended.
            // The result goes back into errno so that the code below handles immediate and delayed
            // failures alike.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err == 0 ? 0 : -1;
            errno = err;
        }
        if (rc == 0)
            return std::make_unique<TcpTransport>(fd);
        lastError = std::strerror(errno);
        ::close(fd);
    }
    throw Failure(status::BadCommunicationError,
                  "no connection to " + endpoint.host + ":" + port + ": " + lastError);
}

}  // namespace wtc
