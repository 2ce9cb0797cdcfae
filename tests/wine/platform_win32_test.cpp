/* platform_win32_test.cpp: the Windows side of the platform layer
 * (platform/win32/bench_win32.cpp) on a real Win32 API, under Wine: the
 * profile, the port library, the status line and controls, serving a
 * worker's messages while waiting, and starting programs.
 *
 * This program stands in for the GUI: it defines the window handles that
 * the GUI shares (shell/win32/gui.h) and creates its own window, status bar
 * and progress bar for the layer to write to. */
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "shell/win32/gui.h"

HINSTANCE appInstance;
HFONT uiFont;

namespace {

/* The folder of this program, with a trailing backslash. */
std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

/* A scratch folder of our own under the system's temporary folder. */
std::string ScratchFolder(const char* name)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "telvbench-" + name + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

const char kSection[] = "telvbench-platform-test";

class Profile : public ::testing::Test {
protected:
    void SetUp() override { WriteProfileStringA(kSection, nullptr, nullptr); }
    void TearDown() override { WriteProfileStringA(kSection, nullptr, nullptr); }
};

}  // namespace

/* ===========================================================================
 * Profile
 * ========================================================================= */

TEST_F(Profile, MissingKeyGivesDefaultEmptyValueGivesEmptyText)
{
    char text[16];
    PlatformProfileRead(kSection, "Ue", "16384", text, sizeof text);
    EXPECT_STREQ(text, "16384");
    ASSERT_EQ(PlatformProfileWrite(kSection, "Ue", ""), 1);
    PlatformProfileRead(kSection, "Ue", "16384", text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(Profile, WrittenTextReadsBackCutToSizeLessOne)
{
    struct Case {
        const char* value;
        int size;
        const char* expected;
    };
    const Case cases[] = {
        {"8192", 8, "8192"},
        {"1234567", 8, "1234567"},
        {"12345678", 8, "1234567"},
        {"123456789012345", 12, "12345678901"},
        {"C:\\", 1024, "C:\\"},
        {"Диагностик", 1024, "Диагностик"},  /* code page 1251 bytes */
        {"x", 1, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(PlatformProfileWrite(kSection, "Key", c.value), 1) << c.value;
        char text[1024 + 16]; /* room to see a write past the size */
        std::memset(text, '#', sizeof text);
        PlatformProfileRead(kSection, "Key", "default", text, c.size);
        EXPECT_STREQ(text, c.expected) << "value " << c.value << ", size " << c.size;
        EXPECT_EQ(text[c.size], '#') << "written past the size " << c.size;
    }
}

/* ===========================================================================
 * The port library
 * ========================================================================= */

class PortLibrary : public ::testing::Test {
protected:
    void TearDown() override
    {
        PlatformFreePortLibrary();
        SetDllDirectoryA(nullptr);
    }

    /* Puts the stand-in built as fakeName beside nothing else, under the
     * name "inpout32.dll", in a folder the library search then includes. */
    static void ProvideLibrary(const char* fakeName, const char* folderName)
    {
        std::string folder = ScratchFolder(folderName);
        std::string source = ProgramFolder() + fakeName;
        std::string target = folder + "inpout32.dll";
        ASSERT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << source;
        ASSERT_TRUE(SetDllDirectoryA(folder.c_str()));
    }
};

TEST_F(PortLibrary, AbsentLibraryIsNotReady)
{
    EXPECT_EQ(PlatformLoadPortLibrary(), 0);
    EXPECT_EQ(GetModuleHandleA("inpout32.dll"), nullptr);
    PlatformFreePortLibrary(); /* nothing loaded: harmless */
}

TEST_F(PortLibrary, LoadedLibraryReadsAndWritesThePortAndIsReleased)
{
    ProvideLibrary("inpout32_fake.dll", "port-full");
    ASSERT_EQ(PlatformLoadPortLibrary(), 1);
    EXPECT_NE(GetModuleHandleA("inpout32.dll"), nullptr);
    EXPECT_EQ(PlatformPortIn(0x379), 0x78);
    EXPECT_EQ(PlatformPortIn(0x378), 0xFF);
    /* Many calls in a row: entry points called with the wrong convention
     * would unbalance the stack and fail here, not once in a while. */
    int sum = 0;
    for (int i = 0; i < 100000; i++) {
        PlatformPortOut(0x379, 0x7F);
        sum += PlatformPortIn(0x379);
    }
    EXPECT_EQ(sum, 100000 * 0x78);
    PlatformFreePortLibrary();
    EXPECT_EQ(GetModuleHandleA("inpout32.dll"), nullptr);
}

TEST_F(PortLibrary, LibraryWithoutOut32IsNotReadyButStaysLoadedUntilFreed)
{
    ProvideLibrary("inpout32_no_out32.dll", "port-half");
    EXPECT_EQ(PlatformLoadPortLibrary(), 0);
    EXPECT_NE(GetModuleHandleA("inpout32.dll"), nullptr);
    PlatformFreePortLibrary();
    EXPECT_EQ(GetModuleHandleA("inpout32.dll"), nullptr);
}

/* The bench is what its port library says, asked where it is loaded: the
 * virtual unit's own entry point makes it the simulated bench (its reports
 * are marked), a real library without it the real bench. */
TEST_F(PortLibrary, OnlyTheVirtualUnitsLibraryMakesTheBenchSimulated)
{
    const struct {
        const char* library;
        int simulated;
    } cases[] = {
        {"inpout32_fake.dll", 0},
        {"inpout32_virtual.dll", 1},
        {"inpout32_fake.dll", 0},
    };
    EXPECT_EQ(PlatformBenchIsSimulated(), 0) << "no library loaded";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        ProvideLibrary(c.library, c.simulated ? "port-virtual" : "port-real");
        ASSERT_EQ(PlatformLoadPortLibrary(), 1);
        EXPECT_EQ(PlatformBenchIsSimulated(), c.simulated);
        PlatformFreePortLibrary();
        EXPECT_EQ(PlatformBenchIsSimulated(), 0) << "after the library was freed";
        SetDllDirectoryA(nullptr);
    }
}

/* ===========================================================================
 * Status line, controls, and serving a worker while waiting
 * ========================================================================= */

namespace {

enum { ID_BUTTON = 5004 };

std::string StatusPart(int part)
{
    char text[512] = {};
    if (LOWORD(SendMessageA(statusBar, SB_GETTEXTLENGTHA, part, 0)) >= sizeof text)
        return "<too long>";
    SendMessageA(statusBar, SB_GETTEXTA, part, reinterpret_cast<LPARAM>(text));
    return text;
}

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls); /* this test program has no manifest */
        mainWindow = CreateWindowExA(0, "STATIC", "test", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                     nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(mainWindow, nullptr);
        statusBar = CreateWindowExA(0, "msctls_statusbar32", "", WS_CHILD, 0, 0, 0, 0, mainWindow,
                                    nullptr, nullptr, nullptr);
        ASSERT_NE(statusBar, nullptr);
        const int parts[4] = {200, 250, 300, -1};
        SendMessageA(statusBar, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(parts));
        progressBar = CreateWindowExA(0, "msctls_progress32", nullptr, WS_CHILD, 295, 2, 100, 16,
                                      statusBar, nullptr, nullptr, nullptr);
        ASSERT_NE(progressBar, nullptr);
        HWND button = CreateWindowExA(0, "BUTTON", "before", WS_CHILD, 0, 0, 100, 20, mainWindow,
                                      nullptr, nullptr, nullptr);
        SetWindowLongA(button, GWL_ID, ID_BUTTON);
    }

    void TearDown() override
    {
        if (mainWindow)
            DestroyWindow(mainWindow);
        mainWindow = statusBar = progressBar = nullptr;
    }
};

}  // namespace

TEST_F(Window, FeedbackBeforeTheHandlesAreKnownWritesNothing)
{
    /* As at start-up before WM_CREATE has set the handles: the controls
     * exist, but the layer does not know them yet and leaves them as they
     * were. */
    const HWND window = mainWindow, bar = statusBar, progress = progressBar;
    mainWindow = statusBar = progressBar = nullptr;
    PlatformStatusText(0, "x");
    PlatformStatusProgress(50);
    PlatformEnableControl(ID_BUTTON, 0);
    PlatformSetControlText(ID_BUTTON, "x");
    mainWindow = window;
    statusBar = bar;
    progressBar = progress;
    EXPECT_EQ(StatusPart(0), "");
    EXPECT_EQ(SendMessageA(progressBar, PBM_GETPOS, 0, 0), 0);
    HWND button = GetDlgItem(mainWindow, ID_BUTTON);
    char text[64] = {};
    GetWindowTextA(button, text, sizeof text);
    EXPECT_STREQ(text, "before");
    EXPECT_TRUE(IsWindowEnabled(button));
}

TEST_F(Window, StatusTextAndProgressReachTheControls)
{
    PlatformStatusText(0, "Диагностик ТЕЛВ 0.9");
    PlatformStatusText(1, "пауза");
    PlatformStatusText(2, "");
    PlatformStatusProgress(42);
    EXPECT_EQ(StatusPart(0), "Диагностик ТЕЛВ 0.9");
    EXPECT_EQ(StatusPart(1), "пауза");
    EXPECT_EQ(StatusPart(2), "");
    EXPECT_EQ(SendMessageA(progressBar, PBM_GETPOS, 0, 0), 42);
    PlatformStatusProgress(100);
    EXPECT_EQ(SendMessageA(progressBar, PBM_GETPOS, 0, 0), 100);
}

TEST_F(Window, ControlsAreEnabledAndRelabelledById)
{
    HWND button = GetDlgItem(mainWindow, ID_BUTTON);
    ASSERT_NE(button, nullptr);
    PlatformEnableControl(ID_BUTTON, 0);
    EXPECT_FALSE(IsWindowEnabled(button));
    PlatformEnableControl(ID_BUTTON, 1);
    EXPECT_TRUE(IsWindowEnabled(button));
    PlatformSetControlText(ID_BUTTON, "Прервать Тест (ESC)");
    char text[64] = {};
    GetWindowTextA(button, text, sizeof text);
    EXPECT_STREQ(text, "Прервать Тест (ESC)");
    PlatformSetControlText(9999, "nobody"); /* no such control: nothing */
}

namespace {
std::atomic<int> workerDone;
void WorkerWritesStatus(void)
{
    PlatformStatusText(1, "from the worker");   /* sent: waits for the UI thread */
    PlatformEnableControl(ID_BUTTON, 0);
    workerDone.store(1);
}
}  // namespace

TEST_F(Window, WaitingServesAWorkersSentMessages)
{
    workerDone.store(0);
    ASSERT_EQ(PlatformCreateThread(WorkerWritesStatus, 2048, 0), 1);
    /* The worker can finish only if these waits serve its messages; the
     * bound only keeps a broken pump from hanging the test. */
    for (int i = 0; i < 500 && !workerDone.load(); i++)
        PlatformWaitServingUi(10);
    ASSERT_EQ(workerDone.load(), 1) << "the worker's SendMessage was not served";
    EXPECT_EQ(StatusPart(1), "from the worker");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(mainWindow, ID_BUTTON)));
}

TEST(Wait, QuitMessageSurvivesTheWaitAndTheWaitLasts)
{
    PostQuitMessage(7);
    const DWORD start = GetTickCount();
    PlatformWaitServingUi(50);
    EXPECT_GE(GetTickCount() - start, 40u); /* tick granularity allows a little less */
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
    PlatformWaitServingUi(0); /* returns at once */
}

/* ===========================================================================
 * Starting programs
 * ========================================================================= */

TEST(RunProcess, WaitingReturnsAfterTheProgramEnded)
{
    std::string marker = ScratchFolder("run") + "marker.txt";
    DeleteFileA(marker.c_str());
    char command[1024];
    std::snprintf(command, sizeof command, "cmd /c echo done> \"%s\"", marker.c_str());
    EXPECT_EQ(PlatformRunProcess(command, 1), 1);
    EXPECT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(marker.c_str());
}

TEST(RunProcess, AProgramThatCannotStartReturnsZeroAtOnce)
{
    /* With wait set too: there is no process to wait for. */
    for (int wait = 0; wait <= 1; wait++) {
        char command[] = "telvbench-no-such-program-here.exe";
        EXPECT_EQ(PlatformRunProcess(command, wait), 0) << "wait " << wait;
    }
}
