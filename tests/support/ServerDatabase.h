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
    // What the `psql` program answers to `sql` in the schema of the database
    // file `path` (unaligned, without headers, trimmed): the server's own
    // client as the independent peer of a server case. "" on failure.
    QString psql(const QString& path, const QString& sql) const;

    // For cases that start other programs (qvprog-cli), which know no schema
    // prefix: a server database of this test's own, created on the test
    // server, used by the engine with no prefix and dropped at the end.
    // Its connection string, for the programs' --database; "" on failure.
    QString useOwnDatabase();
    // "--database URL" for a program run against this test's backend: nothing
    // on files, this test's own database on the server.
    QStringList programArguments() const;

private:
    QString m_prefix;
    QString m_ownDatabase; // the database's name while the test owns one
    QString m_ownUrl;
};

// The ground of a fixture that can run on either backend: files unless made
// an OnBothBackends. The fixture's SetUp starts with QV_SELECT_BACKEND(). The
// server outlives the fixture's own members, so their connections are closed
// before its schemas are dropped.
class BackendTest : public ::testing::Test {
protected:
    virtual Backend backend() const { return Backend::File; }
    bool onServer() const { return backend() == Backend::Server; }
    ServerDatabase server;
};

// A fixture with nothing but the backend, for cases that build their own
// databases.
class BackendOnly : public BackendTest {
protected:
    void SetUp() override;
};

// A suite's fixture on both backends: its cases written with TEST_P run on
// files and on the server (skipped when no test server is available), the
// ones written with TEST_F on files only.
template <class Base>
class OnBothBackends : public Base, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};

} // namespace qvtest

// The first statement of a fixture's SetUp: points the engine at the backend
// of the case (members `server` and backend()), or skips a server case.
#define QV_SELECT_BACKEND()                                                                        \
    do {                                                                                           \
        if (!server.use(backend())) {                                                              \
            GTEST_SKIP() << ::qvtest::ServerDatabase::skipReason();                                \
        }                                                                                          \
    } while (false)
