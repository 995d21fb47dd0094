// The RealtimeKit way against a stand-in service on a private bus of its own (dbus-daemon,
// skipped where there is none): the priority asked is 10 or the service's maximum if lower,
// RLIMIT_RTTIME is within the service's maximum by the time it is asked, the thread is named
// by its kernel id; a refusal of the service, or no service, is a refusal in one line.
#include "backends/scheduling/realtime.h"
#include "support/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::scheduling::Grant;

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
constexpr long long kRtTimeMax = 200'000;

// A message bus of its own, in a scratch folder; ended with the test.
class PrivateBus {
  public:
    PrivateBus() {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        // It prints its address on fd 3 once it listens; what it says on standard error
        // (limits it may not raise here) is no concern of the test.
        const int fd = ready[1];
        daemon_ = std::make_unique<testing_support::Process>(
            "dbus-daemon",
            std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--print-address=3",
                                     "--address=unix:path=" + dir_.file("bus")},
            std::vector<std::string>{}, [fd] {
                int null = open("/dev/null", O_WRONLY);
                bool fd3 = fd == 3 ? fcntl(3, F_SETFD, 0) == 0 : dup2(fd, 3) == 3;
                return fd3 && null >= 0 && dup2(null, 2) == 2;
            });
        ::close(ready[1]);
        std::string line;
        pollfd p{ready[0], POLLIN, 0};
        char c = 0;
        while (line.find('\n') == std::string::npos && poll(&p, 1, 10'000) == 1 &&
               ::read(ready[0], &c, 1) == 1)
            line += c;
        ::close(ready[0]);
        if (line.find('\n') != std::string::npos) address_ = line.substr(0, line.find('\n'));
    }
    ~PrivateBus() {
        if (!daemon_) return;
        daemon_->signal(SIGTERM);
        daemon_->wait_exit(5000); // else killed outright as it goes
    }
    const std::string& address() const { return address_; }

  private:
    testing_support::ScratchDir dir_{"corvane-bus"};
    std::unique_ptr<testing_support::Process> daemon_;
    std::string address_;
};

// What the stand-in service answers and what it was asked.
struct ServiceSetup {
    int max_priority = 20;
    const char* refuse_with = nullptr; // an error name for MakeThreadRealtime
};
struct Asked {
    bool asked = false;
    dbus_uint64_t thread = 0;
    dbus_uint32_t priority = 0;
    rlimit rttime{}; // this process's RLIMIT_RTTIME when it was asked
};

class StandInService {
  public:
    StandInService(const std::string& address, ServiceSetup setup) : setup_(setup) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (connection_ && dbus_bus_register(connection_, &error) &&
            dbus_bus_request_name(connection_, kService, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            thread_ = std::thread([this] { serve(); });
        } else {
            ADD_FAILURE() << "stand-in service: " << (error.message ? error.message : "no name");
        }
        dbus_error_free(&error);
    }
    ~StandInService() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    Asked asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    void serve() {
        // Woken by each message, and every 50 ms to see whether to stop.
        while (!stop_ && dbus_connection_read_write(connection_, 50)) {
            while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
                answer(m);
                dbus_message_unref(m);
            }
        }
    }
    void answer(DBusMessage* m) {
        DBusMessage* reply = nullptr;
        if (dbus_message_is_method_call(m, DBUS_INTERFACE_PROPERTIES, "Get")) {
            const char *interface = nullptr, *name = nullptr;
            dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                  &name, DBUS_TYPE_INVALID);
            reply = dbus_message_new_method_return(m);
            DBusMessageIter args, variant;
            dbus_message_iter_init_append(reply, &args);
            if (std::string(name ? name : "") == "RTTimeUSecMax") {
                dbus_int64_t v = kRtTimeMax;
                dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "x", &variant);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT64, &v);
            } else {
                dbus_int32_t v = setup_.max_priority;
                dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "i", &variant);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &v);
            }
            dbus_message_iter_close_container(&args, &variant);
        } else if (dbus_message_is_method_call(m, kService, "MakeThreadRealtime")) {
            Asked a;
            a.asked = dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT64, &a.thread,
                                            DBUS_TYPE_UINT32, &a.priority, DBUS_TYPE_INVALID);
            getrlimit(RLIMIT_RTTIME, &a.rttime);
            {
                std::lock_guard lock(mutex_);
                asked_ = a;
            }
            reply = setup_.refuse_with
                        ? dbus_message_new_error(m, setup_.refuse_with, "Operation not permitted")
                        : dbus_message_new_method_return(m);
        } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
            reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
        }
        if (reply) {
            dbus_connection_send(connection_, reply, nullptr);
            dbus_connection_flush(connection_);
            dbus_message_unref(reply);
        }
    }

    ServiceSetup setup_;
    DBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Asked asked_;
};

struct KitCase {
    const char* name;
    bool service;        // the stand-in runs on the bus
    ServiceSetup setup;
    bool granted;
    int priority;        // asked for, and granted when granted
    const char* refusal; // what the refusal starts with, when refused
};

void PrintTo(const KitCase& c, std::ostream* os) {
    *os << c.name;
}

class RealtimeKitService : public ::testing::TestWithParam<KitCase> {
  protected:
    ~RealtimeKitService() override { platform::scheduling::set_realtime_kit_route({}); }
};

TEST_P(RealtimeKitService, AskedAsItRequires) {
    const KitCase& c = GetParam();
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    platform::scheduling::set_realtime_kit_route({"libdbus-1.so.3", bus.address()});
    std::optional<StandInService> service;
    if (c.service) service.emplace(bus.address(), c.setup);

    pid_t tid = gettid();
    Grant g = platform::scheduling::ask_realtime_kit(static_cast<std::uint64_t>(tid),
                                                     platform::scheduling::kWantedPriority);
    EXPECT_EQ(g.granted, c.granted) << g.refusal;
    if (c.granted) {
        EXPECT_EQ(g.priority, c.priority);
    } else {
        EXPECT_EQ(g.refusal.rfind(c.refusal, 0), 0u) << g.refusal;
        EXPECT_EQ(g.refusal.find('\n'), std::string::npos) << g.refusal;
    }
    if (!c.service) return;
    Asked a = service->asked();
    ASSERT_TRUE(a.asked);
    EXPECT_EQ(a.thread, static_cast<dbus_uint64_t>(tid));
    EXPECT_EQ(a.priority, static_cast<dbus_uint32_t>(c.priority));
    // The service checks the limit as it is asked: within its maximum, soft and hard.
    EXPECT_LE(a.rttime.rlim_max, static_cast<rlim_t>(kRtTimeMax));
    EXPECT_LE(a.rttime.rlim_cur, a.rttime.rlim_max);
    EXPECT_NE(a.rttime.rlim_cur, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RealtimeKitService,
    ::testing::Values(
        KitCase{"Granted", true, {20, nullptr}, true, 10, ""},
        KitCase{"ServiceMaximumBelowTen", true, {5, nullptr}, true, 5, ""},
        KitCase{"RefusedByTheService", true, {20, DBUS_ERROR_ACCESS_DENIED}, false, 10,
                "RealtimeKit: MakeThreadRealtime refused: Operation not permitted"},
        KitCase{"NoService", false, {}, false, 0, "RealtimeKit: the service is not running"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
