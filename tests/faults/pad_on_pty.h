// A scripted pad on a fresh pseudo-terminal, played in real time on a thread of its own, and
// the "port name" a driver uses for it: a symlink that the test points at whichever pty plays
// the pad at the moment.
//
// Why a symlink: closing a pty master is as close as a pty comes to pulling the pad out (the
// slave hangs up, queued bytes are lost, /dev/pts/N disappears), but a new pty never comes back
// under the old name in a way anybody can rely on. A USB serial adapter does come back, under
// its /dev/ttyUSBn name or its udev link in /dev/serial/by-id; re-pointing our own link at a
// new pty is that, honestly: the driver's port name leads to a serial device again, with a
// new pad on it.
#pragma once

#include "pad.h"
#include "pty_player.h"
#include "script.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace testing_support {

class PadOnPty {
  public:
    PadOnPty() = default;
    ~PadOnPty() { Unplug(); }
    PadOnPty(const PadOnPty&) = delete;
    PadOnPty& operator=(const PadOnPty&) = delete;

    // Opens the pty and starts playing `script` (a pty has no DTR: the pad is powered now).
    void Start(const std::string& script) {
        sim::Script s;
        std::string error;
        ASSERT_TRUE(sim::parse_script(script, "pad", s, error)) << error;
        player_ = std::make_unique<sim::PtyPlayer>();
        ASSERT_TRUE(player_->open(error)) << error;
        sim::PadOptions options;
        options.powered_from_start = true;
        pad_ = std::make_unique<sim::Pad>(std::move(s), options);
        thread_ = std::thread([this] { player_->run(*pad_); });
    }
    const std::string& SlavePath() const { return player_->slave_path(); }

    // Pulls the pad out now: the player stops and the master closes (if the script's unplug
    // has not done it already).
    void Unplug() {
        if (player_) player_->stop();
        if (thread_.joinable()) thread_.join();
        player_.reset();
        pad_.reset();
    }
    // Waits for the script's own unplug (the player ends when it closes the master).
    void WaitForScriptUnplug() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::unique_ptr<sim::PtyPlayer> player_;
    std::unique_ptr<sim::Pad> pad_;
    std::thread thread_;
};

// A private folder with the port's link in it; removed with everything in it at the end.
class PortLink {
  public:
    PortLink() : dir_("corvane-faults"), path_(dir_.file("com1")) {}
    const std::string& Path() const { return path_; }
    // Leads the link nowhere, as a pulled adapter's /dev/serial/by-id name goes with it. A
    // test calls it as its pad goes away: the number of a pty that closed is handed to the
    // next pty anyone opens, maybe another test's, which the port must not take up.
    void PointNowhere() { PointAt(path_ + ".gone"); }
    // Points the link at `target`, replacing the old link in one step.
    void PointAt(const std::string& target) {
        std::string fresh = path_ + ".new";
        std::remove(fresh.c_str());
        ASSERT_EQ(symlink(target.c_str(), fresh.c_str()), 0) << fresh;
        ASSERT_EQ(rename(fresh.c_str(), path_.c_str()), 0) << path_;
    }

  private:
    ScratchDir dir_;
    std::string path_;
};

} // namespace testing_support
