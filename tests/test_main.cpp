/* test_main.cpp: every test starts on a fresh simulated bench and run
 * state: instant playback, nothing printed, the real profile untouched. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/result_table.h"
#include "common/run_state.h"
#include "platform/sim/bench_sim.h"
#include "tests/test_support.h"

namespace {

// Runs before each test's fixture is built, so SetUp() or the test body can still override these
// settings.
class FreshBench : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        SimReset();
        SimSetSpeed(0.0);
        SimSetQuiet(1);
        // The starting test is already current here, so TestPath() gives it a profile of its own.
        SimSetProfilePath(TestPath("profile.ini").c_str());
        std::remove(TestPath("profile.ini").c_str());
        ResetRunState();
        ClearResultTable();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshBench);
    return RUN_ALL_TESTS();
}

/* ---- test_support.h ------------------------------------------------------ */

#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#endif

std::string TestPath(const std::string& name)
{
    std::string dir = std::string(TELV_BINARY_DIR) + "/test-scratch";
#if defined(_WIN32)
    _mkdir(dir.c_str());
#else
    // Fails harmlessly when the folder exists; only the last level is created, so TELV_BINARY_DIR
    // must already be there.
    mkdir(dir.c_str(), 0777);
#endif
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // In Timing.StageNeedsAMapRow, stage.DAT becomes Timing.StageNeedsAMapRow.stage.DAT; outside a
    // test there is no prefix.
    std::string prefix = info ? std::string(info->test_suite_name()) + "." + info->name() + "." : "";
    // Parameterized test names contain slashes, which would otherwise point into subfolders nobody
    // creates.
    for (char& c : prefix)
        if (c == '/')
            c = '_';
    return dir + "/" + prefix + name;
}

std::vector<unsigned char> ReadFileBytes(const std::string& path)
{
    std::vector<unsigned char> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    unsigned char buffer[65536];
    size_t n;
    // A read error also ends the loop, keeping the bytes read so far.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

int WriteFileBytes(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    // Size 0 never touches data, so it may be null then.
    size_t n = size ? std::fwrite(data, 1, size, f) : 0;
    // Closing flushes buffered bytes, so a full disk may show only here.
    int closed = std::fclose(f) == 0;
    return n == size && closed;
}
