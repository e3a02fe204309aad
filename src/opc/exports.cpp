// The exported functions: handle tables, conversions between the station's
// variants and OPC UA values, and the status code at the edge. No C++
// exception leaves this file.
#include "client.h"
#include "values.h"
#include "wtclient.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace wtc {
namespace {

constexpr int kDefaultTimeoutMs = 5000;
constexpr int kMinTimeoutMs = 100, kMaxTimeoutMs = 600'000;
constexpr size_t kMaxListedItems = 10'000;
constexpr size_t kMaxUrl = 4096;
// The keeper thread looks at an idle connection at least this often.
constexpr auto kKeeperPeriod = std::chrono::seconds(5);
constexpr auto kKeeperMinWait = std::chrono::milliseconds(500);
// OPC quality of a value by its status code's severity.
constexpr int32_t kQualityGood = 192, kQualityUncertain = 64, kQualityBad = 0;

struct Item {
    int32_t group = 0;
    NodeId node;
    Builtin type = Builtin::Null;   // Null: the server did not say; written as text
};

struct Connection {
    explicit Connection(ClientOptions o) : client(std::move(o)) {}
    // Also at the end of the process, for connections never disconnected.
    ~Connection() { stopKeeper(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    std::mutex mutex;   // guards everything below
    Client client;
    std::string url;
    std::map<int32_t, bool> groups;
    std::map<int32_t, Item> items;
    int32_t nextGroup = 1, nextItem = 1;
    std::optional<std::vector<std::string>> itemNames;

    std::condition_variable wake;
    bool stopping = false;
    std::thread keeper;   // started and joined by the functions below

    // A broken connection is connected again once per call that needs it.
    void ensureConnected()
    {
        if (!client.connected())
            client.connect(url);
    }

    void startKeeper()
    {
        keeper = std::thread([this] { keep(); });
    }

    void stopKeeper()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (keeper.joinable())
            keeper.join();
    }

    void keep()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            // A renewal that is overdue (it failed, the connection is
            // broken) must not make this loop spin.
            const auto now = Clock::now();
            auto next = now + kKeeperPeriod;
            if (client.connected())
                next = std::clamp(client.renewalDue(), now + kKeeperMinWait, next);
            wake.wait_until(lock, next, [this] { return stopping; });
            if (stopping)
                break;
            try {
                client.keepAlive();
            } catch (...) {
                // The next call of the station sees the broken connection.
            }
        }
    }
};

std::mutex g_mutex;   // guards the table and the default time-out
std::map<int32_t, std::shared_ptr<Connection>> g_connections;
int32_t g_nextConnection = 1;
int g_defaultTimeoutMs = 0;   // 0: from the environment, else kDefaultTimeoutMs

thread_local uint32_t t_lastCode = 0;
thread_local std::string t_lastText;

int defaultTimeoutMs()
{
    std::lock_guard lock(g_mutex);
    if (g_defaultTimeoutMs != 0)
        return g_defaultTimeoutMs;
    if (const char *env = std::getenv("WTCLIENT_TIMEOUT_MS")) {
        long v = std::strtol(env, nullptr, 10);
        if (v >= kMinTimeoutMs && v <= kMaxTimeoutMs)
            return static_cast<int>(v);
    }
    return kDefaultTimeoutMs;
}

std::shared_ptr<Connection> find(int32_t handle)
{
    std::lock_guard lock(g_mutex);
    auto it = g_connections.find(handle);
    if (it == g_connections.end())
        throw Failure(status::BadInvalidArgument, "no connection " + std::to_string(handle));
    return it->second;
}

Item &itemOf(Connection &c, int32_t group, int32_t item)
{
    auto it = c.items.find(item);
    if (it == c.items.end() || it->second.group != group)
        throw Failure(status::BadInvalidArgument,
                      "no item " + std::to_string(item) + " in group " + std::to_string(group));
    return it->second;
}

std::string textArgument(const char *text, const char *what)
{
    if (text == nullptr)
        throw Failure(status::BadInvalidArgument, std::string("no ") + what);
    size_t n = strnlen(text, kMaxUrl + 1);
    if (n > kMaxUrl)
        throw Failure(status::BadInvalidArgument, std::string(what) + " too long");
    return std::string(text, n);
}

// Runs `f`; a Failure or any other exception becomes -1 and the thread's
// last error.
template <typename F>
int32_t guarded(F f) noexcept
{
    try {
        int32_t r = f();
        t_lastCode = 0;
        t_lastText.clear();
        return r;
    } catch (const Failure &e) {
        t_lastCode = e.code();
        t_lastText = e.what();
    } catch (const std::exception &e) {
        t_lastCode = status::BadInternalError;
        t_lastText = e.what();
    } catch (...) {
        t_lastCode = status::BadInternalError;
        t_lastText = "unexpected failure";
    }
    return -1;
}

// Copies text into a zero-terminated buffer, cut at a character boundary.
void copyText(const std::string &text, char *into, size_t size)
{
    if (size == 0)
        return;
    size_t n = std::min(text.size(), size - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(into, text.data(), n);
    into[n] = '\0';
}

double oleDate(int64_t fileTime)
{
    constexpr double kOleDaysAtUnixEpoch = 25569.0;   // 1899-12-30 to 1970-01-01
    int64_t secs, ticks;
    unixTime(fileTime, secs, ticks);
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm local{};
    long offset = localtime_r(&t, &local) ? local.tm_gmtoff : 0;
    double seconds = static_cast<double>(secs + offset) + static_cast<double>(ticks) / 1e7;
    return seconds / 86400.0 + kOleDaysAtUnixEpoch;
}

bool toVariant(const Variant &v, WTVariant &out)
{
    out = WTVariant{};
    if (v.array)
        return false;
    switch (v.type) {
    case Builtin::Null: out.vt = WT_VT_EMPTY; break;
    case Builtin::Boolean: out.vt = WT_VT_BOOL; out.boolVal = v.i ? -1 : 0; break;
    case Builtin::SByte: out.vt = WT_VT_I1; out.cVal = static_cast<int8_t>(v.i); break;
    case Builtin::Byte: out.vt = WT_VT_UI1; out.bVal = static_cast<uint8_t>(v.i); break;
    case Builtin::Int16: out.vt = WT_VT_I2; out.iVal = static_cast<int16_t>(v.i); break;
    case Builtin::UInt16: out.vt = WT_VT_UI2; out.uiVal = static_cast<uint16_t>(v.i); break;
    case Builtin::Int32: out.vt = WT_VT_I4; out.lVal = static_cast<int32_t>(v.i); break;
    case Builtin::UInt32: out.vt = WT_VT_UI4; out.ulVal = static_cast<uint32_t>(v.i); break;
    case Builtin::Int64: out.vt = WT_VT_I8; out.llVal = v.i; break;
    case Builtin::UInt64: out.vt = WT_VT_UI8; out.ullVal = v.u; break;
    case Builtin::Float: out.vt = WT_VT_R4; out.fltVal = static_cast<float>(v.d); break;
    case Builtin::Double: out.vt = WT_VT_R8; out.dblVal = v.d; break;
    case Builtin::DateTime: out.vt = WT_VT_DATE; out.date = oleDate(v.i); break;
    case Builtin::ExtensionObject:
    case Builtin::DataValue:
    case Builtin::Variant:
    case Builtin::DiagnosticInfo: return false;
    default: out.vt = WT_VT_BSTR; break;
    }
    copyText(valueText(v), out.text, sizeof out.text);
    return true;
}

template <typename T>
std::string numberText(T v)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, ec == std::errc() ? end : buf);
}

std::string textOf(const WTVariant &v)
{
    switch (v.vt) {
    case WT_VT_BSTR: return std::string(v.text, strnlen(v.text, sizeof v.text));
    case WT_VT_BOOL: return v.boolVal ? "1" : "0";
    case WT_VT_I1: return std::to_string(v.cVal);
    case WT_VT_UI1: return std::to_string(v.bVal);
    case WT_VT_I2: return std::to_string(v.iVal);
    case WT_VT_UI2: return std::to_string(v.uiVal);
    case WT_VT_I4: return std::to_string(v.lVal);
    case WT_VT_UI4: return std::to_string(v.ulVal);
    case WT_VT_I8: return std::to_string(v.llVal);
    case WT_VT_UI8: return std::to_string(v.ullVal);
    case WT_VT_R4: return numberText(v.fltVal);
    case WT_VT_R8: return numberText(v.dblVal);
    case WT_VT_EMPTY: return {};
    }
    throw Failure(status::BadTypeMismatch, "value of variant type " + std::to_string(v.vt) + " cannot be written");
}

const char *typeName(Builtin t)
{
    static const char *names[] = {"Null",   "Boolean", "SByte",  "Byte",   "Int16",  "UInt16", "Int32",
                                  "UInt32", "Int64",   "UInt64", "Float",  "Double", "String", "DateTime"};
    auto k = static_cast<size_t>(t);
    return k < std::size(names) ? names[k] : "other";
}

int32_t readItems(int32_t connection, int32_t group, int32_t count, const int32_t *handles, WTVariant *values,
                  int64_t *fileTimes, int32_t *qualities, uint32_t *statuses)
{
    if (count <= 0 || handles == nullptr || values == nullptr)
        throw Failure(status::BadInvalidArgument, "no items to read");
    auto c = find(connection);
    std::lock_guard lock(c->mutex);
    std::vector<ReadItem> request;
    request.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        request.push_back({itemOf(*c, group, handles[k]).node, ids::AttributeValue});
    c->ensureConnected();
    std::vector<DataValue> got = c->client.read(request);
    int32_t failed = 0;
    std::string firstFailure;
    for (int32_t k = 0; k < count; ++k) {
        const DataValue &dv = got[static_cast<size_t>(k)];
        uint32_t code = dv.status;
        bool ok = !status::isBad(code) && toVariant(dv.hasValue ? dv.value : Variant{}, values[k]);
        if (!ok) {
            values[k] = WTVariant{};
            if (!status::isBad(code))
                code = status::BadTypeMismatch;
            if (failed++ == 0)
                firstFailure = "item " + std::to_string(handles[k]) + " read as bad";
        }
        if (fileTimes)
            fileTimes[k] = dv.sourceTimestamp ? dv.sourceTimestamp : dv.serverTimestamp ? dv.serverTimestamp : utcNow();
        if (qualities)
            qualities[k] = !ok ? kQualityBad : status::isUncertain(code) ? kQualityUncertain : kQualityGood;
        if (statuses)
            statuses[k] = code;
    }
    if (failed > 0) {
        // The call as a whole succeeded; the last error tells the first bad item.
        t_lastCode = status::BadTypeMismatch;
        t_lastText = firstFailure;
    }
    return failed;
}

}  // namespace
}  // namespace wtc

using namespace wtc;

extern "C" {

int32_t ConnectOPC(const char *machine, const char *server, int32_t buffering)
{
    return guarded([&] {
        std::string url = textArgument(server, "server name");
        while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back())))
            url.pop_back();
        while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front())))
            url.erase(0, 1);
        ClientOptions options;
        options.timeout = std::chrono::milliseconds(defaultTimeoutMs());
        auto c = std::make_shared<Connection>(std::move(options));
        c->url = url;
        c->client.connect(url);
        c->startKeeper();
        std::lock_guard lock(g_mutex);
        int32_t handle = g_nextConnection++;
        g_connections[handle] = std::move(c);
        return handle;
    });
}

int32_t AddOPCGroup(int32_t connection, const char *group, int32_t *rate, float *deadband)
{
    return guarded([&] {
        auto c = find(connection);
        std::lock_guard lock(c->mutex);
        int32_t handle = c->nextGroup++;
        c->groups[handle] = true;
        return handle;
    });
}

int32_t NumberOfOPCItems(int32_t connection)
{
    return guarded([&] {
        auto c = find(connection);
        std::lock_guard lock(c->mutex);
        if (!c->itemNames) {
            c->ensureConnected();
            std::vector<std::string> names;
            for (const NodeId &id : c->client.listVariables(kMaxListedItems))
                names.push_back(nodeIdText(id));
            c->itemNames = std::move(names);
        }
        return static_cast<int32_t>(c->itemNames->size());
    });
}

int32_t GetOPCItemName(int32_t connection, int32_t index, char *name, int32_t size)
{
    if (name != nullptr && size > 0)
        name[0] = '\0';
    if (NumberOfOPCItems(connection) < 0)
        return -1;
    return guarded([&] {
        if (name == nullptr || size <= 0)
            throw Failure(status::BadInvalidArgument, "no buffer for the item name");
        auto c = find(connection);
        std::lock_guard lock(c->mutex);
        if (!c->itemNames || index < 0 || static_cast<size_t>(index) >= c->itemNames->size())
            throw Failure(status::BadInvalidArgument, "no item " + std::to_string(index) + " in the server's list");
        copyText((*c->itemNames)[static_cast<size_t>(index)], name, static_cast<size_t>(size));
        return 0;
    });
}

int32_t AddOPCItem(int32_t connection, int32_t group, const char *item)
{
    return guarded([&] {
        std::string name = textArgument(item, "item name");
        auto c = find(connection);
        std::lock_guard lock(c->mutex);
        if (!c->groups.contains(group))
            throw Failure(status::BadInvalidArgument, "no group " + std::to_string(group));
        c->ensureConnected();
        Item added;
        added.group = group;
        added.node = c->client.resolve(name);
        ReadItem both[] = {{added.node, ids::AttributeValue}, {added.node, ids::AttributeDataType}};
        std::vector<DataValue> got = c->client.read(both);
        if (status::isBad(got[1].status))
            throw Failure(got[1].status, "the server has no variable \"" + name + "\"");
        const Variant &value = got[0].value;
        const Variant &dataType = got[1].value;
        if (got[0].hasValue && !value.isNull() && !value.array) {
            added.type = value.type;
        } else if (dataType.type == Builtin::NodeId) {
            NodeId t;
            if (parseNodeId(dataType.s, t) && t.ns == 0 && t.kind == NodeId::Kind::Numeric && t.numeric >= 1 &&
                t.numeric <= 13)
                added.type = static_cast<Builtin>(t.numeric);
        }
        int32_t handle = c->nextItem++;
        c->items[handle] = std::move(added);
        return handle;
    });
}

int32_t ReadOPCItem(int32_t connection, int32_t group, int32_t item, WTVariant *value, int64_t *fileTime,
                    int32_t *quality)
{
    uint32_t code = 0;
    int32_t r = guarded([&] { return readItems(connection, group, 1, &item, value, fileTime, quality, &code); });
    if (r > 0) {
        t_lastCode = code;
        return -1;
    }
    return r;
}

int32_t ReadOPCItems(int32_t connection, int32_t group, int32_t count, const int32_t *items, WTVariant *values,
                     int64_t *fileTimes, int32_t *qualities, uint32_t *statuses)
{
    uint32_t keptCode = 0;
    std::string keptText;
    int32_t r = guarded([&] {
        int32_t failed = readItems(connection, group, count, items, values, fileTimes, qualities, statuses);
        keptCode = t_lastCode;
        keptText = t_lastText;
        return failed;
    });
    if (r > 0) {
        t_lastCode = keptCode;
        t_lastText = keptText;
    }
    return r;
}

int32_t ConvertFileTimeToVBDate(const int64_t *fileTime, double *date)
{
    return guarded([&] {
        if (fileTime == nullptr || date == nullptr)
            throw Failure(status::BadInvalidArgument, "no file time or no date");
        *date = oleDate(*fileTime);
        return 0;
    });
}

int32_t WriteOPCItem(int32_t connection, int32_t group, int32_t item, const WTVariant *value, int32_t flags)
{
    return guarded([&] {
        if (value == nullptr)
            throw Failure(status::BadInvalidArgument, "no value to write");
        auto c = find(connection);
        std::lock_guard lock(c->mutex);
        const Item &it = itemOf(*c, group, item);
        const std::string text = textOf(*value);
        WriteItem w{it.node, {}};
        Builtin type = it.type == Builtin::Null ? Builtin::String : it.type;
        if (!valueFromText(type, text, w.value))
            throw Failure(status::BadTypeMismatch,
                          "\"" + text + "\" is no value for item " + nodeIdText(it.node) + " (" + typeName(type) + ")");
        c->ensureConnected();
        uint32_t result = c->client.write(std::span(&w, 1)).front();
        if (status::isBad(result))
            throw Failure(result, "the server refused the value for " + nodeIdText(it.node));
        return 0;
    });
}

int32_t RemoveOPCItem(int32_t connection, int32_t group, int32_t item)
{
    return guarded([&] {
        auto c = find(connection);
        std::lock_guard lock(c->mutex);
        itemOf(*c, group, item);
        c->items.erase(item);
        return 0;
    });
}

int32_t RemoveOPCGroup(int32_t connection, int32_t group)
{
    return guarded([&] {
        auto c = find(connection);
        std::lock_guard lock(c->mutex);
        if (c->groups.erase(group) == 0)
            throw Failure(status::BadInvalidArgument, "no group " + std::to_string(group));
        std::erase_if(c->items, [group](const auto &entry) { return entry.second.group == group; });
        return 0;
    });
}

int32_t DisconnectOPC(int32_t connection)
{
    return guarded([&] {
        std::shared_ptr<Connection> c;
        {
            std::lock_guard lock(g_mutex);
            auto it = g_connections.find(connection);
            if (it == g_connections.end())
                throw Failure(status::BadInvalidArgument, "no connection " + std::to_string(connection));
            c = std::move(it->second);
            g_connections.erase(it);
        }
        c->stopKeeper();
        std::lock_guard lock(c->mutex);
        c->client.disconnect();
        return 0;
    });
}

int32_t SetOPCTimeout(int32_t connection, int32_t milliseconds)
{
    return guarded([&] {
        if (milliseconds < kMinTimeoutMs || milliseconds > kMaxTimeoutMs)
            throw Failure(status::BadInvalidArgument, "time-out out of range");
        if (connection == 0) {
            std::lock_guard lock(g_mutex);
            g_defaultTimeoutMs = milliseconds;
            return 0;
        }
        auto c = find(connection);
        std::lock_guard lock(c->mutex);
        c->client.setTimeout(std::chrono::milliseconds(milliseconds));
        return 0;
    });
}

uint32_t GetOPCLastError(char *text, int32_t size)
{
    if (text != nullptr && size > 0)
        copyText(t_lastText, text, static_cast<size_t>(size));
    return t_lastCode;
}

// The same functions under the names the plant's library exports.
#define WTCLIENT_ALIAS(name) __attribute__((visibility("default"), alias(#name))) decltype(name) _##name;
WTCLIENT_ALIAS(ConnectOPC)
WTCLIENT_ALIAS(AddOPCGroup)
WTCLIENT_ALIAS(NumberOfOPCItems)
WTCLIENT_ALIAS(GetOPCItemName)
WTCLIENT_ALIAS(AddOPCItem)
WTCLIENT_ALIAS(ReadOPCItem)
WTCLIENT_ALIAS(ConvertFileTimeToVBDate)
WTCLIENT_ALIAS(WriteOPCItem)
WTCLIENT_ALIAS(RemoveOPCItem)
WTCLIENT_ALIAS(RemoveOPCGroup)
WTCLIENT_ALIAS(DisconnectOPC)
WTCLIENT_ALIAS(ReadOPCItems)
WTCLIENT_ALIAS(SetOPCTimeout)
WTCLIENT_ALIAS(GetOPCLastError)

}  // extern "C"
