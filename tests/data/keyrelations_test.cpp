// The joins a new data folder delivers for the report query builder name tables and columns
// that exist, and join what they claim to join.
#include "data/tables.h"
#include "db/connection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DeliveredJoins, NameExistingColumnsAndJoin)
{
    QTemporaryDir dir;
    data::createDataFolder(dir.path());
    db::Connection conn;
    conn.open(dir.path());
    db::Statement st(conn, "SELECT TableName1, FieldNames1, TableName2, FieldNames2, Operators FROM rbJoin");
    int count = 0;
    bool bookingToPayee = false;
    while (st.step()) {
        ++count;
        const QString t1 = st.text(0), f1 = st.text(1), t2 = st.text(2), f2 = st.text(3);
        SCOPED_TRACE((t1 + "." + f1 + " = " + t2 + "." + f2).toStdString());
        ASSERT_TRUE(conn.hasTable(t1));
        ASSERT_TRUE(conn.hasTable(t2));
        EXPECT_NE(conn.tableDef(t1).column(f1), nullptr);
        EXPECT_NE(conn.tableDef(t2).column(f2), nullptr);
        EXPECT_EQ(st.text(4), "=");
        // A join of a text key with a number column would never match.
        EXPECT_EQ(conn.tableDef(t1).column(f1)->type, conn.tableDef(t2).column(f2)->type);
        bookingToPayee = bookingToPayee || (t1 == "Buchung" && f1 == "Empfaenger" && t2 == "Empf" && f2 == "EmpfNr");
    }
    EXPECT_GE(count, 10);
    EXPECT_TRUE(bookingToPayee);
}
