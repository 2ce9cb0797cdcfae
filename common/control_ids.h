/* control_ids.h: the ids of the main window's controls, once: the window
 * creates its controls with them (shell/win32/window.cpp), the test
 * driver enables and names its buttons by them through the platform layer
 * (run/driver), and the tests find the controls by them. */
#ifndef TELV_CONTROL_IDS_H
#define TELV_CONTROL_IDS_H

enum {
    ID_CALIB_1K     = 1,     /* "Калибровка 1 кГц": dialog 201 */
    ID_EXIT         = 2,     /* "Выход" */
    ID_ABOUT        = 9,     /* "О программе": dialog 204 */
    ID_SELECTIVE    = 5002,  /* "Селективность": dialog 203 */
    ID_RUN          = 5004,  /* "Тестирование ТЕЛВ" / "Прервать Тест (ESC)" */
    ID_ARCHIVE_SAVE = 5005,  /* "Сохранить отчет в Архив" */
    ID_VIEW_REPORT  = 5006,  /* "Просмотреть последний отчет" */
    ID_CALIB_50     = 5007,  /* "Калибровка 50 Гц": dialog 202 */
    ID_CHOOSE_DIR   = 5008,  /* "...": the archive folder */
    ID_SHOW_DIR     = 5009,  /* "?": shows the archive folder */
    ID_DEVICE       = 6001,  /* the device-number box */
    ID_STAGE_HF50   = 7001,  /* the five port-driven stage boxes, 7001 to 7005 */
    ID_STAGE_LF6SEL = 7005,
    ID_STAGE_TIMING = 7006,  /* "Время Работы ОВЗ": choose the recording */
    ID_ARCHIVE      = 7007,  /* the archive box */
    ID_HV_MODE      = 7008,  /* "ВысокоВольтный Усилитель" */
    ID_STATUS_BAR   = 4001,  /* the status bar control of the main window */
};

#endif
