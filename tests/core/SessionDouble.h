/*
 * Stands in for the session services so that a dialog can be run without a network. Calls that
 * load, save, set, get, search or choose append their name to one shared list, which lets a test
 * check their order across settings, profile and hosts. A search replaces the host list with as
 * many numbered names as the test asked for; counting and naming then read that list and leave no
 * record.
 */
#pragma once
// A multiplayer session double for the start-up dialogs: it records the calls
// in order, keeps what it is given, and finds the hosts a test asks for.
#include <cstdio>
#include <string>
#include <vector>

#include "core/session/MultiSession.h"

namespace {

class RecordingSession final : public SessionServices {
public:
    std::vector<std::string> calls;
    ServerSettings server;
    MultiPlayerInfo profile;
    bool hasServer = false, hasProfile = false;
    std::vector<std::string> hosts;
    int hostsAfterSearch = 0;

    void LoadServerSettings() override { calls.push_back("LoadServerSettings"); }
    void GetServerSettings(ServerSettings* out) override {
        calls.push_back("GetServerSettings");
        // Until something has been set, the caller's struct stays as it was.
        if (hasServer) *out = server;
    }
    void SetServerSettings(const ServerSettings& in) override {
        calls.push_back("SetServerSettings");
        server = in;
        hasServer = true;
    }
    void SaveServerSettings() override { calls.push_back("SaveServerSettings"); }
    void LoadProfile() override { calls.push_back("LoadProfile"); }
    void GetProfile(MultiPlayerInfo* out) override {
        calls.push_back("GetProfile");
        if (hasProfile) *out = profile;
    }
    void SetProfile(const MultiPlayerInfo& in) override {
        calls.push_back("SetProfile");
        profile = in;
        hasProfile = true;
    }
    void SaveProfile() override { calls.push_back("SaveProfile"); }
    void EnumHosts() override {
        calls.push_back("EnumHosts");
        hosts.clear();
        for (int i = 0; i < hostsAfterSearch; ++i) hosts.push_back("Host " + std::to_string(i));
    }
    int HostCount() override { return static_cast<int>(hosts.size()); }
    // The index must be below HostCount(); a name too long for the buffer is cut and still
    // terminated.
    void HostName(int index, char* out, int size) override { std::snprintf(out, size, "%s", hosts[index].c_str()); }
    void ChooseHost(int index) override { calls.push_back("ChooseHost " + std::to_string(index)); }
};

}  // namespace
