/* winmain.cpp: the Windows program's entry point: start-up, the main
 * window class and window, the message loop of the UI thread, shutdown. */
#include "shell/win32/gui.h"

#include "common/status.h"
#include "intl/intl.h"
#include "shell/settings.h"

HINSTANCE appInstance;

/* Registers the main window class "TelvorC". Returns 1 on success. */
static int RegisterMainClass(HINSTANCE instance)
{
    static_assert(sizeof(WNDCLASSEXA) == 48, "the 32-bit class record");
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(ICON_APP));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = TELV_WINDOW_CLASS;
    return RegisterClassExA(&windowClass) != 0;
}

/* Creates the main window. The window procedure stores the handle in
 * mainWindow on WM_CREATE; the result here only tells whether it worked. */
static int CreateMainWindow(HINSTANCE instance)
{
    HWND window = CreateWindowExA(
        0, TELV_WINDOW_CLASS, TELV_TITLE,
        WS_OVERLAPPED | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
        120, 50, 410, 395, nullptr, nullptr, instance, nullptr);
    return window != nullptr;
}

/* Start-up, the message loop and shutdown. Returns 0 after an orderly end.
 * When the class cannot be registered or the window cannot be created
 * there is nothing for the operator to work with: the program says so,
 * releases the port library and ends with 1, leaving the profile as it
 * was. */
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
    appInstance = instance;
    /* The window speaks Russian in code page 1251: so do the reasons the
     * rooms below paste into its boxes, whatever the user's language. */
    IntlStartRussian(1251);
    AppStartup();

    if (!RegisterMainClass(instance)) {
        ShowMessage("Не удалось зарегистрировать класс главного окна. Программа будет закрыта.");
        FreePortLibrary();
        return 1;
    }
    if (!CreateMainWindow(instance) || !mainWindow) {
        ShowMessage("Не удалось создать главное окно. Программа будет закрыта.");
        FreePortLibrary();
        return 1;
    }
    ShowWindow(mainWindow, SW_SHOWNORMAL);
    UpdateWindow(mainWindow);

    /* GetMessageA gives -1 only for an invalid window filter, which a null
     * filter cannot be; stopping on it as well keeps the loop finite. */
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    AppShutdown();
    return 0;
}
