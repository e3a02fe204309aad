// Byte transport under the OPC UA client: a TCP connection whose every
// send and receive ends by a deadline. The protocol code sees only this
// interface, so tests can put a misbehaving peer in its place.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace wtc {

using Clock = std::chrono::steady_clock;

class Transport {
public:
    virtual ~Transport() = default;
    // Sends all bytes, or throws Failure (BadTimeout, BadConnectionClosed,
    // BadCommunicationError).
    virtual void send(std::span<const uint8_t> bytes, Clock::time_point deadline) = 0;
    // Fills the whole buffer, or throws as send does.
    virtual void receive(std::span<uint8_t> into, Clock::time_point deadline) = 0;
};

struct Endpoint {
    std::string host;
    uint16_t port = 4840;
};

// "opc.tcp://host:port[/path]", host a name, an IPv4 address or an IPv6
// address in brackets; the port defaults to 4840. False for anything else.
bool parseEndpointUrl(std::string_view url, Endpoint &out);

// Connects over TCP; throws Failure (BadTimeout, BadCommunicationError).
std::unique_ptr<Transport> connectTcp(const Endpoint &endpoint, Clock::time_point deadline);

}  // namespace wtc
