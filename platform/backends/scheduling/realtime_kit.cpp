// Real time through the desktop's RealtimeKit service on the system bus, for a user whom the
// system grants no real-time priority of its own. libdbus-1 is loaded here, when this way is
// first tried, so a driver that gets SCHED_FIFO directly maps no D-Bus library. A missing
// library, no system bus or no service is a refusal like any other.
#include "backends/scheduling/realtime.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdarg>
#include <mutex>

#if CORVANE_HAVE_DBUS
#include "backends/library/shared_library.h"

#include <dbus/dbus.h>

#include <memory>
#include <utility>
#endif

namespace platform::scheduling {

namespace {

std::mutex& route_mutex() {
    static std::mutex* m = new std::mutex(); // used by threads that outlive static destructors
    return *m;
}
RealtimeKitRoute& route_value() {
    static RealtimeKitRoute* r = new RealtimeKitRoute();
    return *r;
}

} // namespace

void set_realtime_kit_route(const RealtimeKitRoute& route) {
    std::lock_guard lock(route_mutex());
    route_value() = route;
}

RealtimeKitRoute realtime_kit_route() {
    std::lock_guard lock(route_mutex());
    return route_value();
}

#if !CORVANE_HAVE_DBUS

Grant ask_realtime_kit(std::uint64_t, int) {
    Grant grant;
    grant.refusal = "RealtimeKit: this driver was built without D-Bus";
    return grant;
}

#else

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
// Each call is made before the thread's routine runs: a service that hangs must not hold the
// driver up for the library's default of 25 s.
constexpr int kCallTimeoutMs = 2000;

#define CORVANE_DBUS_FUNCTIONS(X)                                                                  \
    X(dbus_error_init)                                                                             \
    X(dbus_error_free)                                                                             \
    X(dbus_error_is_set)                                                                           \
    X(dbus_error_has_name)                                                                         \
    X(dbus_bus_get_private)                                                                        \
    X(dbus_bus_register)                                                                           \
    X(dbus_connection_open_private)                                                                \
    X(dbus_connection_set_exit_on_disconnect)                                                      \
    X(dbus_connection_close)                                                                       \
    X(dbus_connection_unref)                                                                       \
    X(dbus_connection_send_with_reply_and_block)                                                   \
    X(dbus_message_new_method_call)                                                                \
    X(dbus_message_append_args_valist)                                                             \
    X(dbus_message_unref)                                                                          \
    X(dbus_message_iter_init)                                                                      \
    X(dbus_message_iter_get_arg_type)                                                              \
    X(dbus_message_iter_recurse)                                                                   \
    X(dbus_message_iter_get_basic)

struct DbusLibrary {
#define CORVANE_DBUS_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_DBUS_FUNCTIONS(CORVANE_DBUS_POINTER)
#undef CORVANE_DBUS_POINTER
};

#define CORVANE_DBUS_FUNCTION(name) CORVANE_LIBRARY_FUNCTION(DbusLibrary, name),
constexpr library::Function<DbusLibrary> kFunctions[] = {
    CORVANE_DBUS_FUNCTIONS(CORVANE_DBUS_FUNCTION)};
#undef CORVANE_DBUS_FUNCTION

using KeptDbus = library::KeptLibrary<DbusLibrary>;

// The D-Bus library of the route: loaded on the first call that needs it and kept, never
// unloaded (libdbus keeps process-wide state). A route to another file (a test's) gets a load
// of its own; the table of the one before stays with whoever still calls through it.
std::shared_ptr<KeptDbus> dbus_library(const std::string& soname) {
    static auto* kept = new std::pair<std::string, std::shared_ptr<KeptDbus>>();
    std::lock_guard lock(route_mutex());
    if (!kept->second || kept->first != soname) {
        *kept = {soname, std::make_shared<KeptDbus>(std::vector<library::Part<DbusLibrary>>{
                             {{"the D-Bus library cannot be loaded", {soname}}, kFunctions}})};
    }
    return kept->second;
}

// One private connection to the bus, closed when done; the library's error in one place.
class Bus {
  public:
    Bus(const DbusLibrary& lib, const std::string& address) : lib_(lib) {
        lib_.dbus_error_init(&error_);
        if (address.empty()) {
            connection_ = lib_.dbus_bus_get_private(DBUS_BUS_SYSTEM, &error_);
        } else {
            connection_ = lib_.dbus_connection_open_private(address.c_str(), &error_);
            if (connection_ && !lib_.dbus_bus_register(connection_, &error_)) close();
        }
        // By default the library ends the process when a bus connection drops.
        if (connection_) lib_.dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    }
    ~Bus() {
        close();
        lib_.dbus_error_free(&error_);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool connected() const { return connection_ != nullptr; }
    std::string error_text() const {
        return lib_.dbus_error_is_set(&error_) && error_.message ? error_.message
                                                                 : "no reason given";
    }
    bool error_is(const char* name) const { return lib_.dbus_error_has_name(&error_, name); }

    // Calls `member` of the service's object with the arguments given as
    // dbus_message_append_args takes them (type, address, ..., DBUS_TYPE_INVALID): the reply, to
    // be unref'd, or nullptr with the error kept.
    DBusMessage* call(const char* interface, const char* member, int first_type, ...) {
        lib_.dbus_error_free(&error_);
        DBusMessage* message =
            lib_.dbus_message_new_method_call(kService, kObject, interface, member);
        if (!message) return nullptr;
        va_list args;
        va_start(args, first_type);
        bool appended = lib_.dbus_message_append_args_valist(message, first_type, args);
        va_end(args);
        DBusMessage* reply = appended ? lib_.dbus_connection_send_with_reply_and_block(
                                            connection_, message, kCallTimeoutMs, &error_)
                                      : nullptr;
        lib_.dbus_message_unref(message);
        return reply;
    }

    // An integer property of the service (MaxRealtimePriority is an int32, RTTimeUSecMax an
    // int64), or false.
    bool integer_property(const char* name, long long& value) {
        const char* interface = kService;
        DBusMessage* reply = call("org.freedesktop.DBus.Properties", "Get", DBUS_TYPE_STRING,
                                  &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        if (!reply) return false;
        bool found = false;
        DBusMessageIter args, variant;
        if (lib_.dbus_message_iter_init(reply, &args) &&
            lib_.dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
            lib_.dbus_message_iter_recurse(&args, &variant);
            int type = lib_.dbus_message_iter_get_arg_type(&variant);
            if (type == DBUS_TYPE_INT32) {
                dbus_int32_t v = 0;
                lib_.dbus_message_iter_get_basic(&variant, &v);
                value = v;
                found = true;
            } else if (type == DBUS_TYPE_INT64) {
                dbus_int64_t v = 0;
                lib_.dbus_message_iter_get_basic(&variant, &v);
                value = v;
                found = true;
            }
        }
        lib_.dbus_message_unref(reply);
        return found;
    }

    bool make_thread_realtime(std::uint64_t tid, std::uint32_t priority) {
        dbus_uint64_t thread = tid;
        dbus_uint32_t level = priority;
        DBusMessage* reply = call(kService, "MakeThreadRealtime", DBUS_TYPE_UINT64, &thread,
                                  DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID);
        if (!reply) return false;
        lib_.dbus_message_unref(reply);
        return true;
    }

  private:
    void close() {
        if (!connection_) return;
        lib_.dbus_connection_close(connection_);
        lib_.dbus_connection_unref(connection_);
        connection_ = nullptr;
    }

    const DbusLibrary& lib_;
    DBusError error_;
    DBusConnection* connection_ = nullptr;
};

// Why the service could not be asked, in a few words.
std::string service_refusal(const Bus& bus, const char* what) {
    if (bus.error_is(DBUS_ERROR_SERVICE_UNKNOWN) || bus.error_is(DBUS_ERROR_NAME_HAS_NO_OWNER))
        return "RealtimeKit: the service is not running";
    return std::string("RealtimeKit: ") + what + ": " + bus.error_text();
}

} // namespace

Grant ask_realtime_kit(std::uint64_t tid, int wanted) {
    Grant grant;
    RealtimeKitRoute route = realtime_kit_route();
    std::shared_ptr<KeptDbus> dbus = dbus_library(route.library);
    std::string error;
    const DbusLibrary* lib = dbus->get(error);
    if (!lib) {
        grant.refusal = "RealtimeKit: " + error;
        return grant;
    }
    Bus bus(*lib, route.bus_address);
    if (!bus.connected()) {
        grant.refusal = "RealtimeKit: no system bus (" + bus.error_text() + ")";
        return grant;
    }
    long long max_priority = 0, max_rttime_us = 0;
    if (!bus.integer_property("MaxRealtimePriority", max_priority)) {
        grant.refusal = service_refusal(bus, "MaxRealtimePriority cannot be read");
        return grant;
    }
    if (!bus.integer_property("RTTimeUSecMax", max_rttime_us)) {
        grant.refusal = service_refusal(bus, "RTTimeUSecMax cannot be read");
        return grant;
    }
    int priority = static_cast<int>(std::min<long long>(wanted, max_priority));
    if (priority < 1 || max_rttime_us < 1) {
        grant.refusal = "RealtimeKit grants no real-time priority";
        return grant;
    }
    // The service hands real time only to a process whose RLIMIT_RTTIME is within its maximum:
    // a real-time thread that runs that long without blocking is stopped by the kernel.
    rlimit rttime{};
    if (getrlimit(RLIMIT_RTTIME, &rttime) != 0) rttime = {RLIM_INFINITY, RLIM_INFINITY};
    rlim_t ceiling = static_cast<rlim_t>(max_rttime_us);
    if (rttime.rlim_max != RLIM_INFINITY) ceiling = std::min(ceiling, rttime.rlim_max);
    rlimit lowered{ceiling, ceiling};
    if (setrlimit(RLIMIT_RTTIME, &lowered) != 0) {
        grant.refusal = "RealtimeKit: RLIMIT_RTTIME cannot be lowered";
        return grant;
    }
    if (!bus.make_thread_realtime(tid, static_cast<std::uint32_t>(priority))) {
        grant.refusal = service_refusal(bus, "MakeThreadRealtime refused");
        return grant;
    }
    grant.granted = true;
    grant.priority = priority;
    return grant;
}

#endif

} // namespace platform::scheduling
