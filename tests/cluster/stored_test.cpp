// What gameserver processes leave in the PostgreSQL they share: every row of every table, read
// back as text, holds no password and no session id as the players sent them.
#include <libpq-fe.h>

#include "tests/cluster/cluster.hpp"

namespace quarrimo::servertest {
namespace {

// Every row of every table of the database, one text each.
std::string everyRow(const std::string& url) {
  PGconn* conn = PQconnectdb(url.c_str());
  EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  std::string all;
  PGresult* tables = PQexec(conn, "SELECT quote_ident(table_name) FROM information_schema.tables "
                                  "WHERE table_schema = 'public' AND table_type = 'BASE TABLE'");
  EXPECT_EQ(PQresultStatus(tables), PGRES_TUPLES_OK) << PQerrorMessage(conn);
  EXPECT_GT(PQntuples(tables), 0);
  for (int t = 0; t < PQntuples(tables); ++t) {
    const std::string table = PQgetvalue(tables, t, 0);
    PGresult* rows = PQexec(conn, ("SELECT r::text FROM " + table + " r").c_str());
    EXPECT_EQ(PQresultStatus(rows), PGRES_TUPLES_OK) << table << ": " << PQerrorMessage(conn);
    for (int i = 0; i < PQntuples(rows); ++i) all += table + " " + PQgetvalue(rows, i, 0) + "\n";
    PQclear(rows);
  }
  PQclear(tables);
  PQfinish(conn);
  return all;
}

TEST(Stored, PostgresHoldsNoPasswordAndNoSessionIdInTheClear) {
  const std::string url = TestServices::instance().freshDatabase();
  Cluster cluster(2, testConfig(), url);
  const std::string first = "Sup3rSecretPassword!", second = "An0therSecretPassword!";
  Account a = makeAccount(cluster.port(0), "humble heron", first);
  json changed = post(cluster.port(1), "/dezedoviror/user/modify" + a.auth(),
                      {{"data", {{"password", second}, {"old_password", first}}}});
  ASSERT_EQ(changed.value("status", 0), 200) << changed;
  // A new session through the other process, which is in use when the rows are read.
  json login = post(cluster.port(1), "/dezedoviror/login", {{"data", {{"avatar_name", a.name}, {"password", second}}}});
  ASSERT_EQ(login.value("status", 0), 200) << login;
  const std::string sid = login.value("sid", "");
  ASSERT_EQ(sid.size(), 64u) << login;

  const std::string rows = everyRow(url);
  ASSERT_NE(rows.find("humble heron"), std::string::npos) << "the account is in the database:\n" << rows;
  EXPECT_NE(rows.find("$argon2id$"), std::string::npos) << rows;
  for (const auto& secret : {first, second, a.sid, sid})
    EXPECT_EQ(rows.find(secret), std::string::npos) << secret << " is stored as it was sent";
}

}  // namespace
}  // namespace quarrimo::servertest
