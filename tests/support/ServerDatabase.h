#pragma once

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace qvtest {

// Where a suite's databases live: files in a folder, or schemas on the test
// server that scripts/test.sh starts (its connection string in QV_TEST_PG).
enum class Backend { File, Server };

// "File" / "Server", for the names of parameterised cases.
std::string backendName(const ::testing::TestParamInfo<Backend>& info);

// Both backends, for INSTANTIATE_TEST_SUITE_P.
inline auto bothBackends() {
    return ::testing::Values(Backend::File, Backend::Server);
}

// Points the engine at the test server for one test, with a schema prefix of
// its own so parallel tests never meet; the schemas it made are dropped and
// the engine goes back to files when it is destroyed.
class ServerDatabase {
public:
    ServerDatabase() = default;
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    // The connection string of the test server ("" when none was started).
    static QString url();
    // Selects the backend; false for Server when no test server is available
    // (the caller skips with skipReason()).
    bool use(Backend backend);
    static const char* skipReason();
    const QString& prefix() const { return m_prefix; }

private:
    QString m_prefix;
};

} // namespace qvtest
