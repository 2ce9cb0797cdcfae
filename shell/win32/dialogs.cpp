/* dialogs.cpp: the procedures of the four modal dialogs of the main window
 * (templates 201 to 204 in resources/telvbench.rc): the two calibration
 * dialogs with their looped reference tones, the selective-mode tone and
 * the About box. They run on the UI thread, only while no run is in
 * progress (the main window holds their buttons back until then). */
#include "shell/win32/gui.h"

#include "common/settings_texts.h"
#include "shell/dialog_tones.h"
#include "shell/settings.h"
#include "signal/tone.h"

/* A calibration box holds at most 6 characters: 7 bytes with the
 * terminator, one less than the calibration texts' size. */
enum { CALIB_BOX_BYTES = 7 };
static_assert(static_cast<int>(CALIB_BOX_BYTES) <= static_cast<int>(CALIB_TEXT_SIZE), "a calibration box fits its text");

/* ===========================================================================
 * 201: 1 kHz calibration
 * ========================================================================= */

INT_PTR CALLBACK Calib1kDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_CALIB_VALUE, calibText1k);
        BuildCalibrationTone1k();
        PlayToneLoop();
    } else if (message == WM_COMMAND && wParam == IDC_DLG_CLOSE) {
        StopTone();
        GetDlgItemTextA(dialog, IDC_CALIB_VALUE, calibText1k, CALIB_BOX_BYTES);
        ComputeCalibration();
        EndDialog(dialog, IDC_DLG_CLOSE);
    }
    return FALSE;
}

/* ===========================================================================
 * 202: 50 Hz calibration, direct output and amplifier
 * ========================================================================= */

INT_PTR CALLBACK Calib50DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_CALIB_VALUE, calibText50);
        SetDlgItemTextA(dialog, IDC_CALIB_VALUE_HV, calibTextHv);
        BuildCalibrationTone50();
        PlayToneLoop();
    } else if (message == WM_COMMAND && wParam == IDC_DLG_CLOSE) {
        StopTone();
        GetDlgItemTextA(dialog, IDC_CALIB_VALUE, calibText50, CALIB_BOX_BYTES);
        GetDlgItemTextA(dialog, IDC_CALIB_VALUE_HV, calibTextHv, CALIB_BOX_BYTES);
        ComputeCalibration();
        EndDialog(dialog, IDC_DLG_CLOSE);
    }
    return FALSE;
}

/* ===========================================================================
 * 203: the selective-mode tone
 * ========================================================================= */

/* While dialog 203 is open: the chosen frequency (440 or 1000 Hz; the tone
 * builder also writes it to the run state's frequency) and whether the
 * right channel lags (selective) or the left. Set anew on every opening. */
static int32_t selectiveFrequency;
static int selectiveMode;

static void PlaySelectiveTone(void)
{
    BuildSelectiveModeTone(selectiveFrequency, selectiveMode);
    PlayToneLoop();
}

INT_PTR CALLBACK SelectiveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        CheckDlgButton(dialog, IDC_MODE_SELECTIVE, BST_CHECKED);
        selectiveMode = 1;
        selectiveFrequency = 440;
        /* The first tone starts once the dialog is up, as if "440 Гц" had
         * been clicked. */
        PostMessageA(dialog, WM_COMMAND, IDC_FREQ_440, 0);
        return FALSE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (wParam) {
    case IDC_FREQ_440:
    case IDC_FREQ_1K:
        selectiveFrequency = wParam == IDC_FREQ_440 ? 440 : 1000;
        CheckRadioButton(dialog, IDC_FREQ_440, IDC_FREQ_1K, static_cast<int>(wParam));
        PlaySelectiveTone();
        break;
    case IDC_MODE_SELECTIVE:
    case IDC_MODE_PLAIN:
        selectiveMode = wParam == IDC_MODE_SELECTIVE;
        CheckRadioButton(dialog, IDC_MODE_SELECTIVE, IDC_MODE_PLAIN, static_cast<int>(wParam));
        PlaySelectiveTone();
        break;
    case IDC_DLG_CLOSE:
        StopTone();
        EndDialog(dialog, IDC_DLG_CLOSE);
        break;
    default:
        break;
    }
    return FALSE;
}

/* ===========================================================================
 * 204: About
 * ========================================================================= */

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && wParam == IDC_DLG_CLOSE)
        EndDialog(dialog, IDC_DLG_CLOSE);
    return FALSE;
}
