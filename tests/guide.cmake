# The operator's guide against the program it describes: every text it
# quotes is in the built telvbench.exe, every message the program can show
# is explained, the tool's options it uses are the tool's
# (tests/release/check_guide.py). Windows build, where the program is.
if(WIN32)
    find_program(TELV_GUIDE_PYTHON NAMES python3 REQUIRED)
    add_test(NAME guide_texts
             COMMAND ${TELV_GUIDE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/release/check_guide.py
                     --guide ${CMAKE_SOURCE_DIR}/docs/guide/guide.txt
                     --page ${CMAKE_SOURCE_DIR}/docs/guide/training.txt
                     --program $<TARGET_FILE:telvbench_gui> --cli $<TARGET_FILE:telvbench>
                     --source ${CMAKE_SOURCE_DIR})
endif()
