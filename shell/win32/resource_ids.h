/* resource_ids.h: the ids of the program's resources and of the dialogs'
 * controls, shared by the resource script and the C++ sources (so it holds
 * plain #defines only). */
#ifndef TELV_RESOURCE_IDS_H
#define TELV_RESOURCE_IDS_H

#define ICON_APP             9000  /* class icon, small icon, About box picture */

#define DLG_CALIB_1K         201   /* 1 kHz calibration */
#define DLG_CALIB_50         202   /* 50 Hz calibration, direct and amplified */
#define DLG_SELECTIVE        203   /* selective-mode tone */
#define DLG_ABOUT            204   /* About box */

#define IDC_DLG_FRAME        4001  /* the group box of a calibration dialog */
#define IDC_CALIB_VALUE      6001  /* the measured voltage (Ue, Ue50) */
#define IDC_CALIB_VALUE_HV   6002  /* the amplified voltage (Uu50) */
#define IDC_FREQ_440         8001  /* "440 Гц" */
#define IDC_FREQ_1K          8002  /* "1 кГц" */
#define IDC_MODE_SELECTIVE   8003  /* "Селективный" */
#define IDC_MODE_PLAIN       8004  /* "НеСелективный" */
#define IDC_DLG_CLOSE        2     /* the one button that ends a dialog (IDCANCEL) */

#endif
