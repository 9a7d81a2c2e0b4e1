#pragma once

#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "nbtav/product_db.h"
#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/scratch_root.h"
#include "tests/support/sqlite_shell.h"
#include "util/sqlite/handles.h"

namespace test {

inline constexpr NBProcessorFamily k32 = kNBFamily32Bit;
inline constexpr NBProcessorFamily k64 = kNBFamily64Bit;

// An open session, usable as its id.
class Session {
public:
    explicit Session(DBOpenMode mode = kDBOpenReadWrite) {
        char* id = nullptr;
        const TAVDBWrapperStatus status = tavDbCreateSession(&id, mode);
        if (status != kTAVDBSuccess) throw std::runtime_error("no session: " + std::to_string(status));
        id_.reset(id);
    }

    operator const char*() const { return id_.get(); }
    void close() { id_.reset(); }

private:
    platform::Handle<char, tavDbCloseSession> id_;
};

class DatabaseTest : public ScratchRootTest {
protected:
    DatabaseTest() { std::filesystem::create_directories(std::filesystem::path(file()).parent_path()); }

    std::string file() const { return at("Library/Application Support/Kelvo/mirt/nbtav.db"); }

    // What the sqlite3 shell prints for `statements`.
    std::string sql(const std::string& statements) const { return sqlite(file(), statements); }

    // A connection of its own that has run `statements`, and holds their locks while it lives.
    IXELUtils::sqlite::Connection rival(const char* statements) const {
        IXELUtils::sqlite::Connection connection;
        EXPECT_EQ(IXELUtils::sqlite::open(file(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, connection),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(connection.get(), statements, nullptr, nullptr, nullptr), SQLITE_OK);
        return connection;
    }

    static TAVDBWrapperStatus tryToOpen(DBOpenMode mode) {
        char* id = nullptr;
        const TAVDBWrapperStatus status = tavDbCreateSession(&id, mode);
        EXPECT_EQ(id != nullptr, status == kTAVDBSuccess);
        tavDbCloseSession(id);
        return status;
    }
};

}  // namespace test
