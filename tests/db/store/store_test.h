#pragma once

#include <gmock/gmock.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "db/store/session.h"
#include "nbtav/lud_db.h"
#include "nbtav/media_db.h"
#include "nbtav/payload_db.h"
#include "tests/support/files.h"
#include "tests/support/other_user.h"
#include "tests/support/scratch_root.h"
#include "tests/support/sqlite_shell.h"

#define ASSERT_OK(call) ASSERT_EQ(call, kMirtiSuccess)
#define EXPECT_OK(call) EXPECT_EQ(call, kMirtiSuccess)

namespace test {

using Mirti::OwnSession;
using Texts = std::vector<std::string>;

// What a function lists, or "status N".
template <class... Parameters, class... Arguments>
Texts listed(MirtiStatus (*function)(Parameters...), const OwnSession& session, Arguments... arguments) {
    const char** list = nullptr;
    const MirtiStatus status = function(session.get(), arguments..., &list);
    const auto entries = Mirti::entriesOf(list);
    Texts texts(entries.begin(), entries.end());
    if (status != kMirtiSuccess) texts.push_back("status " + std::to_string(status));
    return texts;
}

// The same for a single text.
template <class... Parameters, class... Arguments>
std::string fetched(MirtiStatus (*function)(Parameters...), const OwnSession& session,
                    Arguments... arguments) {
    const char* text = nullptr;
    const MirtiStatus status = function(session.get(), arguments..., &text);
    return status == kMirtiSuccess ? Mirti::textOf(text) : "status " + std::to_string(status);
}

inline std::string scriptOf(const char* const* statements) {
    std::string script;
    for (const char* statement : Mirti::entriesOf(statements)) {
        script += statement;
    }
    return script;
}

// Between a file and a link to `victim`, each put in place whole and given to `owner`, until it is destroyed.
class Swapper {
public:
    Swapper(const std::string& path, const std::string& victim, const std::string& content,
            uid_t owner = geteuid())
        : thread_([=](const std::stop_token& stop) {
              const std::string spare = path + ".spare";
              for (bool toLink = true; !stop.stop_requested(); toLink = !toLink) {
                  std::filesystem::remove(spare);
                  if (toLink) {
                      std::filesystem::create_symlink(victim, spare);
                  } else {
                      writeFile(spare, content);
                  }
                  std::ignore = lchown(spare.c_str(), owner, owner);
                  std::filesystem::rename(spare, path);
              }
          }) {}

private:
    std::jthread thread_;
};

// Calls `attempt` until it has run `rounds` times or for some seconds.
inline void repeatForAWhile(int rounds, const std::function<void()>& attempt) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int round = 0;
         round < rounds && std::chrono::steady_clock::now() < end && !testing::Test::HasFatalFailure();
         ++round) {
        attempt();
    }
}

// Who is at the machine while a store's test runs, as NBTAV_TEST_CONSOLE says: "Nobody", "User" (an ordinary
// one), or else whoever runs the test.
inline std::optional<std::string> testConsoleUser() {
    const char* console = getenv("NBTAV_TEST_CONSOLE");
    const std::string_view kind = console ? console : "";
    if (kind == "Nobody") return "";
    if (kind == "User") return otherUser().name;
    return std::nullopt;
}

class StoreTest : public ScratchRootTest {
protected:
    // The library makes these for root alone.
    StoreTest() {
        if (const auto console = testConsoleUser()) {
            console_.emplace("NBTAV_CONSOLE_USER", *console);
            sudoUser_.emplace("SUDO_UID", "");
        }
        if (geteuid() == 0) return;
        for (const char* folder : {"mirt", "backup", "Kelvo LUD/cache"}) {
            std::filesystem::create_directories(inKelvo(folder));
        }
    }

    std::string inKelvo(const std::string& path) const {
        return at("Library/Application Support/Kelvo/" + path);
    }

    // Writes a media database of this version, runs `statements` on it and answers its folder.
    std::string medium(const std::string& name, const std::string& statements, int version = 3) const {
        std::string script = "BEGIN;";
        for (int i = 0; i < version; ++i) {
            script += scriptOf(gMdbSchemas[i]);
        }
        std::filesystem::create_directories(at(name));
        sqlite(at(name + "/Media_db.db"), script + statements + "; COMMIT");
        return at(name);
    }

    // Statements that add a payload of a product to a medium, and the product if it is new.
    static std::string member(const std::string& product, const std::string& payload) {
        return "INSERT OR IGNORE INTO Suites VALUES ('" + product + "', 'group', 'family', 'display');" +
               "INSERT OR IGNORE INTO Payloads VALUES ('" + payload +
               "', 'family', 'name', '1.0', 'normal');" + "INSERT INTO SuitePayloads VALUES ('" + product +
               "', '" + payload + "');";
    }

    static MirtiStatus add(const OwnSession& session, const char* payloadID) {
        return pdbAddPayload(session.get(), payloadID, "family", "name", "1.0", "signed", nullptr, nullptr);
    }

    const std::string mirtFile_ = inKelvo("mirt/mirt.db");
    const std::string payloadFile_ = inKelvo("mirt/pdb.db");
    const std::string mediaFile_ = inKelvo("mirt/Media_db.db");
    const std::string ludFile_ = inKelvo("Kelvo LUD/lud.db");
    const std::string cacheFile_ = inKelvo("Kelvo LUD/cache/cache.db");

private:
    std::optional<ScopedVariable> console_;
    std::optional<ScopedVariable> sudoUser_;
};

}  // namespace test
