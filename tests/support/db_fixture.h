// Databases for tests: a fresh, empty database per test on each backend.
// PostgreSQL comes from the throwaway cluster that the test command starts
// (KALDO_TEST_PG, a libpq URI of its maintenance database); a run without it
// fails instead of skipping.
#pragma once

#include "db/database.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace kaldo::test {

enum class BackendKind { SQLite, PostgreSQL };

std::string backendName(const ::testing::TestParamInfo<BackendKind> &info);

// An empty database that exists for the fixture's lifetime.
class ScratchDatabase {
public:
    explicit ScratchDatabase(BackendKind kind);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;
    const QString &url() const { return url_; }
    BackendKind kind() const { return kind_; }

private:
    BackendKind kind_;
    QString url_;
    QString name_;   // PostgreSQL database name / SQLite file path
};

// "SERVER NAME" points at a scratch database; the connection is named
// Data_Base as the module's is.
class BackendTest : public ::testing::TestWithParam<BackendKind> {
protected:
    void SetUp() override;
    void TearDown() override;
    // A second connection of our own to the same database (another session).
    std::unique_ptr<db::TDatabase> openSecondSession(const QString &name);
    db::Dialect dialect() const { return GetParam() == BackendKind::SQLite ? db::Dialect::SQLite : db::Dialect::PostgreSQL; }

    std::unique_ptr<ScratchDatabase> scratch;
    std::unique_ptr<db::TDatabase> db;
};

// BackendTest with a plant schema (and the demo data when demo() says so).
class PlantTest : public BackendTest {
protected:
    void SetUp() override;
    virtual bool demo() const { return false; }
};

class DemoPlantTest : public PlantTest {
protected:
    bool demo() const override { return true; }
};

QString postgresMaintenanceUrl();   // fails the test when the cluster is missing

}  // namespace kaldo::test

#define KALDO_ON_BOTH_BACKENDS(Suite)                                                                         \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                                  \
                             ::testing::Values(::kaldo::test::BackendKind::SQLite,                             \
                                               ::kaldo::test::BackendKind::PostgreSQL),                       \
                             ::kaldo::test::backendName)
