// One copy at a time across processes: copies started at the same instant leave exactly one
// running, the others having found it; the lock that makes it so goes with its process and
// is waited for only a bounded time.
#include "support/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::Process;
using testing_support::ScopedRuntimeDir;

namespace {

// How many copies raced, what they said.
struct Round {
    int first = 0;
    int raised = 0; // "second raised=1"
    std::vector<std::string> other;
};

// Starts `copies` racers in a folder of their own, lets them go at once and collects what
// each says.
Round race(int copies) {
    ScopedRuntimeDir runtime; // outlives the copies below
    Round round;
    int go[2];
    if (pipe(go) != 0 || fcntl(go[1], F_SETFD, FD_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return round;
    }
    std::vector<std::unique_ptr<Process>> racers;
    for (int i = 0; i < copies; ++i)
        racers.push_back(
            std::make_unique<Process>(RACER_PATH, std::vector<std::string>{std::to_string(go[0])}));
    close(go[0]);
    for (auto& r : racers)
        EXPECT_EQ(r->line(), "ready");
    close(go[1]); // every copy sees the end of file at once
    for (auto& r : racers) {
        std::string said = r->line().value_or("");
        if (said == "first")
            ++round.first;
        else if (said == "second raised=1")
            ++round.raised;
        else
            round.other.push_back(said);
    }
    // What they said is the outcome; they are killed on the way out (a sanitizer's run takes
    // a second more to exit on its own).
    return round;
}

int env_or(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// CORVANE_RACE_PAIRS sets the number of pairs (for measuring; the default keeps CI quick).
TEST(InstanceLock, OfCopiesStartedTogetherExactlyOneRuns) {
    struct Batch {
        int copies;
        int rounds;
    };
    const Batch batches[] = {{2, env_or("CORVANE_RACE_PAIRS", 30)}, {3, 6}};
    for (const Batch& b : batches) {
        int doubled = 0;
        for (int i = 0; i < b.rounds; ++i) {
            SCOPED_TRACE(testing::Message() << b.copies << " copies, round " << i);
            Round r = race(b.copies);
            EXPECT_EQ(r.first, 1);
            EXPECT_EQ(r.raised, b.copies - 1) << "the others found the one that runs";
            EXPECT_TRUE(r.other.empty()) << r.other.front();
            if (r.first > 1) ++doubled;
        }
        std::printf("%d copies: %d of %d rounds left more than one running\n", b.copies, doubled,
                    b.rounds);
    }
}

// The window-directory peer, which looks and publishes on command.
class Peer : public Process {
  public:
    Peer() : Process(PEER_PATH) {}
};

// Whether the process is waiting for the lock: it watches the lock file for a close only
// then. Waits for that until the time limit.
bool waits_for_the_lock(pid_t pid, int timeout_ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    do {
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(fds, ec))
            if (std::filesystem::read_symlink(e.path(), ec) == "anon_inode:inotify") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

class InstanceLockPeers : public ::testing::Test {
  protected:
    ScopedRuntimeDir dir_;
};

TEST_F(InstanceLockPeers, AWaiterGetsTheLockWhenTheHolderPublishes) {
    Peer holder, waiter;
    ASSERT_EQ(holder.command("find CE_CORVANE ce_corvane"), "none");
    ASSERT_EQ(holder.command("holds"), "holds 1");
    ASSERT_TRUE(waiter.write_input("find CE_CORVANE ce_corvane\n"));
    ASSERT_TRUE(waits_for_the_lock(waiter.pid()));
    ASSERT_EQ(holder.command("publish CE_CORVANE ce_corvane"), "ready");
    EXPECT_EQ(holder.command("holds"), "holds 0") << "publishing the window let it go";
    EXPECT_EQ(waiter.line(), "found");
    EXPECT_EQ(waiter.command("holds"), "holds 0") << "a lookup that found a window lets it go";
}

TEST_F(InstanceLockPeers, ACopyThatDiesHoldingTheLockFreesIt) {
    Peer holder;
    ASSERT_EQ(holder.command("find CE_CORVANE ce_corvane"), "none");
    ASSERT_EQ(holder.command("holds"), "holds 1");
    Peer waiter;
    ASSERT_EQ(waiter.command("limit 600000"), "ready"); // only the holder's end frees it
    ASSERT_TRUE(waiter.write_input("find CE_CORVANE ce_corvane\n"));
    ASSERT_TRUE(waits_for_the_lock(waiter.pid()));
    holder.kill_hard();
    EXPECT_EQ(waiter.line(), "none");
    EXPECT_EQ(waiter.command("holds"), "holds 1") << "it took the lock, not a time-out";
}

TEST_F(InstanceLockPeers, AWaiterThatTimesOutGoesOn) {
    Peer holder, waiter;
    ASSERT_EQ(holder.command("find CE_CORVANE ce_corvane"), "none");
    ASSERT_EQ(waiter.command("limit 200"), "ready");
    EXPECT_EQ(waiter.command("find CE_CORVANE ce_corvane"), "none");
    EXPECT_EQ(waiter.command("holds"), "holds 0");
    // It goes on as a copy that found nothing: its window is seen by the others.
    ASSERT_EQ(waiter.command("publish CE_CORVANE ce_corvane"), "ready");
    EXPECT_EQ(holder.command("holds"), "holds 1");
    EXPECT_EQ(holder.command("find CE_CORVANE ce_corvane"), "found");
    // Only the first lookup of a process waits: later ones answer at once.
    EXPECT_EQ(waiter.command("find CE_CORVANE other"), "none");
}

// A lock file that is not a private file of ours is left alone (no symlink followed, nothing
// created through it); the lookup goes on without the lock.
TEST_F(InstanceLockPeers, ALockFileThatIsNotOursIsNotUsed) {
    std::string folder = dir_.path() + "/corvane";
    std::string lock = folder + "/instance.lock";
    std::string target = dir_.path() + "/target";
    struct Case {
        const char* what;
        void (*make)(const std::string& lock, const std::string& target);
    };
    const Case cases[] = {
        {"a symlink to nowhere",
         [](const std::string& l, const std::string& t) { (void)!symlink(t.c_str(), l.c_str()); }},
        {"a symlink to a file",
         [](const std::string& l, const std::string& t) {
             close(open(t.c_str(), O_CREAT | O_WRONLY, 0600));
             (void)!symlink(t.c_str(), l.c_str());
         }},
        {"readable by others",
         [](const std::string& l, const std::string&) {
             close(open(l.c_str(), O_CREAT | O_WRONLY, 0600));
             chmod(l.c_str(), 0644);
         }},
        {"a folder", [](const std::string& l, const std::string&) { mkdir(l.c_str(), 0700); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(target);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        c.make(lock, target);
        bool target_existed = std::filesystem::exists(target);
        Peer peer;
        EXPECT_EQ(peer.command("find CE_CORVANE ce_corvane"), "none");
        EXPECT_EQ(peer.command("holds"), "holds 0");
        EXPECT_EQ(std::filesystem::exists(target), target_existed);
        if (target_existed) {
            EXPECT_EQ(std::filesystem::file_size(target), 0u);
        }
    }
}

} // namespace
