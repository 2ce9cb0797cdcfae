/* Tests of the results database's own helpers (db/db.h): the texts of
 * code page 1251 held reversibly, and the target - which engine takes it
 * and how a message shows it. The database itself is tested through the
 * tool (tests/scripts/check_db.py). Native builds only. */
#ifdef TELV_HAVE_DB

#include <gtest/gtest.h>

#include <string>

#include "db/db.h"

namespace {

TEST(DbTexts, EveryByteComesBackAndTheLettersAreTheirCharacters)
{
    std::string all;
    for (int b = 1; b < 256; b++)
        all += static_cast<char>(b);
    const std::string text = DbTextOf(all.data(), all.size());
    EXPECT_EQ(DbBytesOf(text.data(), text.size()), all);
    const char letters[] = "\xC0\xFF\xB9";   /* "Ая№" in code page 1251 */
    EXPECT_EQ(DbTextOf(letters, 3), "\xD0\x90\xD1\x8F\xE2\x84\x96");
}

TEST(DbTarget, TheEngineAndThePasswordShown)
{
    struct Case {
        const char* target;
        int postgres;
        const char* shown;
    } cases[] = {
        {"results.sqlite", 0, "results.sqlite"},
        {"./a=b.sqlite", 0, "./a=b.sqlite"},
        {"/srv/db/x password=y", 0, "/srv/db/x password=y"},
        {"postgresql://bench:s3cret@db.shop/telv", 1, "postgresql://bench:***@db.shop/telv"},
        {"postgres://db.shop/telv?user=bench&password=s3cret&sslmode=require", 1,
         "postgres://db.shop/telv?user=bench&password=***&sslmode=require"},
        {"host=db.shop dbname=telv password=s3cret", 1, "host=db.shop dbname=telv password=***"},
        {"host=db.shop password = 's3 cret' dbname=telv", 1, "host=db.shop password = *** dbname=telv"},
        {"dbname=telv", 1, "dbname=telv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DbTargetIsPostgres(c.target), c.postgres) << c.target;
        EXPECT_EQ(DbShowTarget(c.target), c.shown) << c.target;
    }
}

}  // namespace

#endif
