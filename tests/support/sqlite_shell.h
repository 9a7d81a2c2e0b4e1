#pragma once

#include <cstdio>
#include <string>

#include "tests/support/scratch_root.h"

// Reading, writing and locking a database from outside the library, with the sqlite3 tool.
namespace test {

// What the tool prints for `statements`. It waits for locks, and throws if a statement fails.
std::string sqlite(const std::string& file, const std::string& statements);

// A running tool that has executed `statements` and holds their locks for as long as this object lives.
class SqliteLock {
public:
    SqliteLock(const std::string& file, const std::string& statements);
    SqliteLock(const SqliteLock&) = delete;
    SqliteLock& operator=(const SqliteLock&) = delete;
    ~SqliteLock() { pclose(input_); }

private:
    ScratchFolder signals_;
    FILE* input_;
};

}  // namespace test
